-- Serial numbers 2 issued by the stations that record into this file, when no line server issues
-- them: one row per issue, written in the transaction that takes the number, before the number is
-- sent to a tester. The highest number issued for a head (the prefix and its date stamp, everything
-- before the '#') is where the next unit's number counts on from, whichever program wrote it.
-- head and serial are the bytes as the tester gets them (code page 936); the other texts UTF-8.
CREATE TABLE serial_issues (
  id INTEGER PRIMARY KEY,
  head BLOB NOT NULL,
  number INTEGER NOT NULL,
  serial BLOB NOT NULL,
  station TEXT NOT NULL,
  run_id TEXT NOT NULL,       -- '' when no run was open
  serial_1 TEXT NOT NULL,     -- the unit's serial number 1 as written with it, '' when none
  issued INTEGER NOT NULL,    -- UTC milliseconds since the epoch
  reissue INTEGER NOT NULL DEFAULT 0 CHECK (reissue IN (0, 1)),
  outcome TEXT NOT NULL DEFAULT 'ALLOCATED' CHECK (outcome IN ('ALLOCATED', 'WRITTEN', 'FAILED'))
);
-- A number's first issue is unique; a reissue is a deliberate second write of it.
CREATE UNIQUE INDEX serial_issues_first ON serial_issues (serial) WHERE reissue = 0;
CREATE INDEX serial_issues_head ON serial_issues (head, number);
