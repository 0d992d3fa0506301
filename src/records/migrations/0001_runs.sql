-- Runs, one row each; the 32 channels of a run live in its `channels` column (see RecordStore.h).
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  run_id TEXT NOT NULL UNIQUE,
  station TEXT NOT NULL,
  operator TEXT NOT NULL,
  machine INTEGER NOT NULL,
  tester TEXT NOT NULL,
  serial_1 TEXT NOT NULL,
  serial_2 TEXT NOT NULL,
  fw_ver INTEGER,
  started INTEGER NOT NULL,
  ended INTEGER NOT NULL,
  verdict TEXT NOT NULL CHECK (verdict IN ('PASS', 'FAIL', 'NONE')),
  channels BLOB NOT NULL
);
CREATE TABLE events (
  run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  detail TEXT NOT NULL,
  ok INTEGER NOT NULL,
  PRIMARY KEY (run, seq)
);
CREATE INDEX runs_started ON runs(started);
