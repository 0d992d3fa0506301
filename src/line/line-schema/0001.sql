-- The line's first schema: the runs of every station, and the serial numbers issued across the line.

CREATE TABLE runs (
  run_id uuid PRIMARY KEY,
  station text NOT NULL,
  operator text NOT NULL,
  machine integer NOT NULL,
  tester text NOT NULL,
  serial_1 text NOT NULL,
  serial_2 text NOT NULL,
  fw_ver integer,
  started timestamptz NOT NULL,
  ended timestamptz,
  verdict text NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'NONE')),
  uploaded timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX runs_serial_2 ON runs (serial_2);
CREATE INDEX runs_started ON runs (started);
CREATE INDEX runs_station_started ON runs (station, started);

-- A run's channels and events are written in the same statement as the run (all or nothing), so
-- they need no foreign key to stay whole; without one, an upload costs no per-row check.
CREATE TABLE run_channels (
  run_id uuid NOT NULL,
  ch smallint NOT NULL CHECK (ch BETWEEN 0 AND 31),
  masked boolean NOT NULL,
  low integer NOT NULL,
  high integer NOT NULL,
  ref integer NOT NULL,
  reading integer,
  result text NOT NULL CHECK (result IN ('PASS', 'HIGH', 'LOW', 'MASKED')),
  PRIMARY KEY (run_id, ch)
);

CREATE TABLE run_events (
  run_id uuid NOT NULL,
  seq integer NOT NULL,
  at timestamptz NOT NULL,
  kind text NOT NULL,
  detail text NOT NULL,
  ok boolean NOT NULL,
  PRIMARY KEY (run_id, seq)
);

-- One running number per head: everything before the '#' of serial number 2, that is the prefix and
-- its date stamp (AB-20261215). `last` is the highest number handed out for it.
CREATE TABLE serial_counters (
  head text PRIMARY KEY,
  last bigint NOT NULL
);

-- Every issue of a serial number: allocated by the line, or chosen by a station and claimed; a
-- reissue is a deliberate second write of a number issued before. The first issue of a number is
-- unique; its outcome says how the write into the tester went (ALLOCATED until the station reports).
CREATE TABLE serial_issues (
  id bigserial PRIMARY KEY,
  serial text NOT NULL,
  station text NOT NULL,
  run_id uuid,
  issued timestamptz NOT NULL DEFAULT clock_timestamp(),
  reissue boolean NOT NULL DEFAULT false,
  outcome text NOT NULL DEFAULT 'ALLOCATED' CHECK (outcome IN ('ALLOCATED', 'WRITTEN', 'FAILED')),
  outcome_at timestamptz
);
CREATE UNIQUE INDEX serial_issues_first ON serial_issues (serial) WHERE NOT reissue;
CREATE INDEX serial_issues_run ON serial_issues (run_id);
