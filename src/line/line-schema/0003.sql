-- Evidence of change: every run carries the SHA-256 of its content (digest: the run's row, its
-- channels and its events) and a chain value, the SHA-256 of the station's previous chain value
-- followed by this digest (the first run of a station has no previous value). One chain per station
-- name, in the order the server took the runs (chain_seq 1, 2, ...); station_chains holds where each
-- chain ends, so a run taken off the end is found as well. The server computes all of it when the
-- uploading transaction commits, under the lock of the station's row in station_chains, so two
-- uploads of one station at once queue up and never fork the chain; a station can neither write
-- these columns nor the table. `line verify` recomputes the digests and walks the chains.

ALTER TABLE runs ADD COLUMN chain_seq bigint;
ALTER TABLE runs ADD COLUMN digest bytea;
ALTER TABLE runs ADD COLUMN chain bytea;
CREATE UNIQUE INDEX runs_station_chain ON runs (station, chain_seq);

CREATE TABLE station_chains (
  station text PRIMARY KEY,
  seq bigint NOT NULL,
  run_id uuid,
  chain bytea NOT NULL
);

-- A timestamp as microseconds since the epoch: the same text whatever the session's time zone or
-- date style.
CREATE FUNCTION sondrix_us(p_at timestamptz) RETURNS bigint
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT (extract(epoch FROM p_at) * 1000000)::bigint
$$;

-- The SHA-256 of a run's content as stored: a JSON array of its columns (times in microseconds) with
-- its channels by number and its events by sequence; null when there is no such run. jsonb's text is
-- the same for the same values, whichever client asks.
CREATE FUNCTION sondrix_run_digest(p_run_id uuid) RETURNS bytea
LANGUAGE sql STABLE SET search_path = pg_catalog, public, pg_temp AS $$
  SELECT sha256(convert_to(jsonb_build_array(
    r.run_id::text, r.station, r.operator, r.machine, r.tester, r.serial_1, r.serial_2, r.fw_ver,
    sondrix_us(r.started), sondrix_us(r.ended), r.verdict, sondrix_us(r.uploaded), r.uploaded_by,
    (SELECT COALESCE(jsonb_agg(jsonb_build_array(c.ch, c.masked, c.low, c.high, c.ref, c.reading, c.result,
                                                 c.uploaded_by) ORDER BY c.ch), '[]'::jsonb)
     FROM public.run_channels AS c WHERE c.run_id = r.run_id),
    (SELECT COALESCE(jsonb_agg(jsonb_build_array(e.seq, sondrix_us(e.at), e.kind, e.detail, e.ok, e.uploaded_by)
                               ORDER BY e.seq), '[]'::jsonb)
     FROM public.run_events AS e WHERE e.run_id = r.run_id))::text, 'UTF8'))
  FROM public.runs AS r WHERE r.run_id = p_run_id
$$;

-- Puts one run at the end of its station's chain. The lock on the station's row serialises the
-- uploads of one station across sessions; other stations do not wait.
CREATE FUNCTION sondrix_chain_append(p_run_id uuid) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
  v_station text;
  v_seq bigint;
  v_prev bytea;
  v_digest bytea;
  v_chain bytea;
BEGIN
  SELECT r.station INTO v_station FROM public.runs AS r WHERE r.run_id = p_run_id;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  INSERT INTO public.station_chains AS h (station, seq, chain) VALUES (v_station, 0, ''::bytea)
  ON CONFLICT (station) DO NOTHING;
  SELECT h.seq, h.chain INTO v_seq, v_prev FROM public.station_chains AS h WHERE h.station = v_station FOR UPDATE;
  v_digest := sondrix_run_digest(p_run_id);
  v_chain := sha256(v_prev || v_digest);
  UPDATE public.runs SET chain_seq = v_seq + 1, digest = v_digest, chain = v_chain WHERE run_id = p_run_id;
  UPDATE public.station_chains SET seq = v_seq + 1, run_id = p_run_id, chain = v_chain WHERE station = v_station;
END
$$;

-- At commit, when the run's channels and events are in as well.
CREATE FUNCTION sondrix_chain_run() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
  PERFORM sondrix_chain_append(NEW.run_id);
  RETURN NULL;
END
$$;
CREATE CONSTRAINT TRIGGER runs_chain AFTER INSERT ON runs DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE FUNCTION sondrix_chain_run();

-- The runs the line held before: chained once, per station in the order they came.
DO $$
DECLARE
  v_run uuid;
BEGIN
  FOR v_run IN SELECT run_id FROM runs ORDER BY station, uploaded, started, run_id LOOP
    PERFORM sondrix_chain_append(v_run);
  END LOOP;
END
$$;

-- A station adds runs with every column but the chain's; uploaded_by stays writable only so that an
-- INSERT naming it is overwritten by the server rather than refused.
REVOKE INSERT ON runs FROM sondrix_station;
GRANT INSERT (run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended, verdict,
              uploaded, uploaded_by) ON runs TO sondrix_station;
REVOKE ALL ON station_chains FROM PUBLIC;
GRANT SELECT ON station_chains TO sondrix_station;
REVOKE ALL ON FUNCTION sondrix_chain_append(uuid) FROM PUBLIC;
REVOKE ALL ON FUNCTION sondrix_chain_run() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION sondrix_run_digest(uuid) TO sondrix_station;
GRANT EXECUTE ON FUNCTION sondrix_us(timestamptz) TO sondrix_station;
