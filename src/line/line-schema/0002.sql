-- Least privilege. The schema belongs to the line's administrator (the role that runs `line init`);
-- stations log in as their own roles, members of sondrix_station, which may add runs, take serial
-- numbers through the functions below and read, and nothing else: no UPDATE, DELETE or TRUNCATE,
-- no CREATE. Who added a row is set by the server (the session's login role), never by the station.

DO $$
BEGIN
  CREATE ROLE sondrix_station NOLOGIN;
EXCEPTION
  -- One role for every line database of the cluster; another one's init made it already.
  WHEN duplicate_object OR unique_violation THEN NULL;
END
$$;

-- Already so on a new PostgreSQL 15 database; an older cluster lets everyone create in public.
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO sondrix_station;

ALTER TABLE runs ADD COLUMN uploaded_by text NOT NULL DEFAULT session_user;
ALTER TABLE run_channels ADD COLUMN uploaded_by text NOT NULL DEFAULT session_user;
ALTER TABLE run_events ADD COLUMN uploaded_by text NOT NULL DEFAULT session_user;
ALTER TABLE serial_issues ADD COLUMN issued_by text NOT NULL DEFAULT session_user;

-- Whatever the INSERT says, the row names the login role that added it (session_user, not
-- current_user: the same inside a SECURITY DEFINER function).
CREATE FUNCTION sondrix_stamp_uploader() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  NEW.uploaded_by := session_user;
  RETURN NEW;
END
$$;
CREATE TRIGGER runs_uploaded_by BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION sondrix_stamp_uploader();
CREATE TRIGGER run_channels_uploaded_by BEFORE INSERT ON run_channels
  FOR EACH ROW EXECUTE FUNCTION sondrix_stamp_uploader();
CREATE TRIGGER run_events_uploaded_by BEFORE INSERT ON run_events
  FOR EACH ROW EXECUTE FUNCTION sondrix_stamp_uploader();

REVOKE ALL ON runs, run_channels, run_events, serial_counters, serial_issues, schema_migrations FROM PUBLIC;
GRANT SELECT ON runs, run_channels, run_events, serial_counters, serial_issues, schema_migrations TO sondrix_station;
GRANT INSERT ON runs, run_channels, run_events TO sondrix_station;

-- The next running number after `p_head` (the prefix and its date stamp), above everything issued
-- for it and above `p_seed` (the station's own file), skipping numbers claimed by hand. A number
-- whose whole text would not fit the tester's 16 bytes of serial number 2 (code page 936) is not
-- issued and the counter stays where it was: the row comes back with a null id and the text that
-- would have been. The counter row's lock makes stations drawing together wait for one another.
CREATE FUNCTION sondrix_allocate_serial(p_head text, p_seed bigint, p_station text, p_run_id text)
RETURNS TABLE (issue_id bigint, issued_serial text, issued_ms bigint)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
  v_last bigint;
  v_next bigint;
  v_text text;
  v_skips integer := 0;
BEGIN
  IF p_head IS NULL OR position('#' IN p_head) > 0 THEN
    RAISE EXCEPTION 'serial number head holds a #' USING ERRCODE = '22023';
  END IF;
  INSERT INTO public.serial_counters AS c (head, last) VALUES (p_head, 0) ON CONFLICT (head) DO NOTHING;
  SELECT c.last INTO v_last FROM public.serial_counters AS c WHERE c.head = p_head FOR UPDATE;
  v_next := GREATEST(v_last, GREATEST(COALESCE(p_seed, 0), 0)) + 1;
  LOOP
    v_text := p_head || '#' || CASE WHEN v_next < 1000 THEN lpad(v_next::text, 4, '0') ELSE v_next::text END;
    IF octet_length(convert_to(v_text, 'GBK')) > 16 THEN
      RETURN QUERY SELECT NULL::bigint, v_text, NULL::bigint;
      RETURN;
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

-- A number chosen by the station: recorded as its first issue when the line never issued it (no
-- row back when it did), or, with p_reissue, as a deliberate second write. Never touches a counter.
CREATE FUNCTION sondrix_claim_serial(p_serial text, p_station text, p_run_id text, p_reissue boolean)
RETURNS SETOF public.serial_issues
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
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

-- How the write of an issue went, said by the station that took it and by no other. The number of
-- issues changed (0 or 1).
CREATE FUNCTION sondrix_serial_outcome(p_id bigint, p_outcome text) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
  v_count integer;
BEGIN
  UPDATE public.serial_issues SET outcome = p_outcome, outcome_at = clock_timestamp()
  WHERE id = p_id AND issued_by = session_user;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;

REVOKE ALL ON FUNCTION sondrix_allocate_serial(text, bigint, text, text) FROM PUBLIC;
REVOKE ALL ON FUNCTION sondrix_claim_serial(text, text, text, boolean) FROM PUBLIC;
REVOKE ALL ON FUNCTION sondrix_serial_outcome(bigint, text) FROM PUBLIC;
REVOKE ALL ON FUNCTION sondrix_stamp_uploader() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION sondrix_allocate_serial(text, bigint, text, text) TO sondrix_station;
GRANT EXECUTE ON FUNCTION sondrix_claim_serial(text, text, text, boolean) TO sondrix_station;
GRANT EXECUTE ON FUNCTION sondrix_serial_outcome(bigint, text) TO sondrix_station;
