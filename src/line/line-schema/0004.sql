-- A station adds only its own. Its name belongs to the login the administrator bound it to
-- (station_logins, written by `line bind`); a run id belongs to the login that took a serial number
-- for it; a run's channels and events are added by its uploader in the transaction that adds the
-- run, and by nobody afterwards. The serial functions bound what one call may move a counter by.
-- Every refusal here has a code of its own (class SX), which the program turns into the operator's
-- words.

CREATE TABLE station_logins (
  station text PRIMARY KEY,
  login text NOT NULL,
  bound timestamptz NOT NULL DEFAULT now(),
  bound_by text NOT NULL DEFAULT session_user
);
CREATE INDEX station_logins_login ON station_logins (login);

-- A line from before: each station name with runs goes to the login that uploaded most of them (the
-- latest upload decides a tie), then a name that only took serial numbers to the login that took
-- most; so stations that worked before go on working. The administrator rebinds with `line bind`.
INSERT INTO station_logins (station, login)
SELECT DISTINCT ON (station) station, uploaded_by FROM runs
GROUP BY station, uploaded_by
ORDER BY station, count(*) DESC, max(uploaded) DESC;
INSERT INTO station_logins (station, login)
SELECT DISTINCT ON (station) station, issued_by FROM serial_issues
GROUP BY station, issued_by
ORDER BY station, count(*) DESC, max(issued) DESC
ON CONFLICT (station) DO NOTHING;

REVOKE ALL ON station_logins FROM PUBLIC;
GRANT SELECT ON station_logins TO sondrix_station;

-- Before a run goes in (before ON CONFLICT looks, so a forged run never lands): its station name
-- must be bound to this login, and the first serial number taken for its run id (which every station
-- can read in serial_issues) must have been this login's.
CREATE FUNCTION sondrix_check_run() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
  v_login text;
  v_other text;
BEGIN
  -- One look-up for both: a run costs one query here.
  SELECT (SELECT s.login FROM public.station_logins AS s WHERE s.station = NEW.station),
         (SELECT i.issued_by FROM public.serial_issues AS i WHERE i.run_id = NEW.run_id ORDER BY i.id LIMIT 1)
  INTO v_login, v_other;
  IF v_login IS NULL THEN
    RAISE EXCEPTION 'station name % is bound to no login', NEW.station USING ERRCODE = 'SX001';
  END IF;
  IF v_login <> session_user THEN
    RAISE EXCEPTION 'station name % is bound to login %', NEW.station, v_login USING ERRCODE = 'SX001';
  END IF;
  IF v_other <> session_user THEN
    RAISE EXCEPTION 'run id % belongs to login %', NEW.run_id, v_other USING ERRCODE = 'SX002';
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER runs_check BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION sondrix_check_run();

-- Channels and events only beside their run: the run exists, this login uploaded it, and it is not
-- chained yet (the chain closes when its transaction commits). One check per statement, over all
-- of its rows.
CREATE FUNCTION sondrix_check_run_parts() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
  v_run uuid;
BEGIN
  SELECT n.run_id INTO v_run FROM new_rows AS n LEFT JOIN public.runs AS r ON r.run_id = n.run_id
  WHERE r.run_id IS NULL OR r.uploaded_by <> session_user OR r.chain_seq IS NOT NULL LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION 'run % takes channels and events only from its uploader, with the run', v_run
      USING ERRCODE = 'SX003';
  END IF;
  RETURN NULL;
END
$$;
CREATE TRIGGER run_channels_owner AFTER INSERT ON run_channels REFERENCING NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION sondrix_check_run_parts();
CREATE TRIGGER run_events_owner AFTER INSERT ON run_events REFERENCING NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION sondrix_check_run_parts();

-- Rows of a run that is not there are refused. Rows left without their run on an older line keep
-- the key unvalidated (it still holds for every new row); `line verify` names their runs' chains.
ALTER TABLE run_channels ADD CONSTRAINT run_channels_run FOREIGN KEY (run_id) REFERENCES runs (run_id)
  ON DELETE CASCADE NOT VALID;
ALTER TABLE run_events ADD CONSTRAINT run_events_run FOREIGN KEY (run_id) REFERENCES runs (run_id)
  ON DELETE CASCADE NOT VALID;
DO $$
BEGIN
  ALTER TABLE run_channels VALIDATE CONSTRAINT run_channels_run;
  ALTER TABLE run_events VALIDATE CONSTRAINT run_events_run;
EXCEPTION
  WHEN foreign_key_violation THEN NULL;
END
$$;

-- How far the line has counted for `p_head`: its own counter, or, for a head new today, the highest
-- counter of the same prefix (the part before the first '-', before the date stamp), since a station's
-- file carries its running number over to the next date.
CREATE FUNCTION sondrix_counted(p_head text) RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
  SELECT COALESCE(max(c.last), 0) FROM public.serial_counters AS c
  WHERE c.head = p_head OR split_part(c.head, '-', 1) = split_part(p_head, '-', 1)
$$;

-- Whether this login may name `p_station` and `p_run_id` in a serial issue: not a name bound to
-- another login, nor a run id that another login took a number for or uploaded.
CREATE FUNCTION sondrix_check_serial_station(p_station text, p_run_id text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
  v_login text;
  v_run uuid := NULLIF(p_run_id, '')::uuid;
BEGIN
  SELECT s.login INTO v_login FROM public.station_logins AS s WHERE s.station = p_station;
  IF v_login IS NOT NULL AND v_login <> session_user THEN
    RAISE EXCEPTION 'station name % is bound to login %', p_station, v_login USING ERRCODE = 'SX001';
  END IF;
  IF v_run IS NULL THEN
    RETURN;
  END IF;
  SELECT i.issued_by INTO v_login FROM public.serial_issues AS i WHERE i.run_id = v_run ORDER BY i.id LIMIT 1;
  IF NOT FOUND THEN
    SELECT r.uploaded_by INTO v_login FROM public.runs AS r WHERE r.run_id = v_run;
  END IF;
  IF v_login IS NOT NULL AND v_login <> session_user THEN
    RAISE EXCEPTION 'run id % belongs to login %', v_run, v_login USING ERRCODE = 'SX002';
  END IF;
END
$$;

-- The next running number, as before, within bounds: the head holds at most 16 bytes in code page
-- 936 (more could never fit the tester), and the station's own number (the seed) may move the
-- counter at most 1000 past what the line has counted for the head, so one call can never use up
-- a head.
CREATE OR REPLACE FUNCTION sondrix_allocate_serial(p_head text, p_seed bigint, p_station text, p_run_id text)
RETURNS TABLE (issue_id bigint, issued_serial text, issued_ms bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
  v_last bigint;
  v_next bigint;
  v_text text;
  v_skips integer := 0;
  v_seed bigint := GREATEST(COALESCE(p_seed, 0), 0);
  v_login text;
BEGIN
  IF p_head IS NULL OR position('#' IN p_head) > 0 THEN
    RAISE EXCEPTION 'serial number head holds a #' USING ERRCODE = '22023';
  END IF;
  IF octet_length(convert_to(p_head, 'GBK')) > 16 THEN
    RAISE EXCEPTION 'serial number head % is longer than 16 bytes', p_head USING ERRCODE = 'SX004';
  END IF;
  -- The station's name checked here, as in sondrix_check_serial_station, without a call per number.
  SELECT s.login INTO v_login FROM public.station_logins AS s WHERE s.station = p_station;
  IF v_login IS NOT NULL AND v_login <> session_user THEN
    RAISE EXCEPTION 'station name % is bound to login %', p_station, v_login USING ERRCODE = 'SX001';
  END IF;
  IF p_run_id IS NOT NULL AND p_run_id <> '' THEN
    PERFORM sondrix_check_serial_station(p_station, p_run_id);
  END IF;
  INSERT INTO public.serial_counters AS c (head, last) VALUES (p_head, 0) ON CONFLICT (head) DO NOTHING;
  SELECT c.last INTO v_last FROM public.serial_counters AS c WHERE c.head = p_head FOR UPDATE;
  v_next := GREATEST(v_last, v_seed) + 1;
  LOOP
    v_text := p_head || '#' || CASE WHEN v_next < 1000 THEN lpad(v_next::text, 4, '0') ELSE v_next::text END;
    IF octet_length(convert_to(v_text, 'GBK')) > 16 THEN
      RETURN QUERY SELECT NULL::bigint, v_text, NULL::bigint;
      RETURN;
    END IF;
    IF v_seed > v_last + 1000 AND v_seed > sondrix_counted(p_head) + 1000 THEN
      RAISE EXCEPTION 'the station''s number % for % is more than 1000 past the line''s last number %',
        v_seed, p_head, sondrix_counted(p_head) USING ERRCODE = 'SX005';
    END IF;
    INSERT INTO public.serial_issues AS i (serial, station, run_id, issued_by)
    VALUES (v_text, p_station, NULLIF(p_run_id, '')::uuid, session_user)
    ON CONFLICT (serial) WHERE NOT reissue DO NOTHING
    RETURNING i.id, (extract(epoch FROM i.issued) * 1000)::bigint INTO issue_id, issued_ms;
    EXIT WHEN FOUND;
    v_skips := v_skips + 1;
    IF v_skips >= 1000 THEN
      RAISE EXCEPTION 'more than 1000 numbers in a row after % are issued already', p_head USING ERRCODE = '54000';
    END IF;
    v_next := v_next + 1;
  END LOOP;
  UPDATE public.serial_counters SET last = v_next WHERE head = p_head;
  issued_serial := v_text;
  RETURN NEXT;
END
$$;

-- A number chosen by the station, as before, within bounds: at most 16 bytes, under a station name
-- not bound to another login, and when it is a running number (HEAD#DIGITS) at most 100 past what
-- the line has counted for its head, so that claims never fill the numbers the counter hands out next.
CREATE OR REPLACE FUNCTION sondrix_claim_serial(p_serial text, p_station text, p_run_id text, p_reissue boolean)
RETURNS SETOF public.serial_issues
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
  v_parts text[];
  v_last bigint;
BEGIN
  IF p_serial IS NULL OR octet_length(convert_to(p_serial, 'GBK')) > 16 THEN
    RAISE EXCEPTION 'serial number % is longer than 16 bytes', p_serial USING ERRCODE = 'SX004';
  END IF;
  PERFORM sondrix_check_serial_station(p_station, p_run_id);
  v_parts := regexp_match(p_serial, '^([^#]*)#([0-9]{1,18})$');
  IF v_parts IS NOT NULL THEN
    v_last := sondrix_counted(v_parts[1]);
    IF v_parts[2]::bigint > v_last + 100 THEN
      RAISE EXCEPTION 'serial number % is more than 100 past the line''s last number % for %',
        p_serial, v_last, v_parts[1] USING ERRCODE = 'SX006';
    END IF;
  END IF;
  IF p_reissue THEN
    RETURN QUERY INSERT INTO public.serial_issues (serial, station, run_id, reissue, issued_by)
      VALUES (p_serial, p_station, NULLIF(p_run_id, '')::uuid, true, session_user) RETURNING *;
  ELSE
    RETURN QUERY INSERT INTO public.serial_issues (serial, station, run_id, issued_by)
      VALUES (p_serial, p_station, NULLIF(p_run_id, '')::uuid, session_user)
      ON CONFLICT (serial) WHERE NOT reissue DO NOTHING RETURNING *;
  END IF;
END
$$;

REVOKE ALL ON FUNCTION sondrix_check_run() FROM PUBLIC;
REVOKE ALL ON FUNCTION sondrix_check_run_parts() FROM PUBLIC;
REVOKE ALL ON FUNCTION sondrix_check_serial_station(text, text) FROM PUBLIC;
REVOKE ALL ON FUNCTION sondrix_counted(text) FROM PUBLIC;
