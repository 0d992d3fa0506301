-- Runs waiting for the line server, by run id, in the order they were recorded; a run leaves when
-- the server holds it. No foreign key: saving a run again (by its run id) replaces its row in runs
-- and must leave its place here.
CREATE TABLE line_outbox (
  run_id TEXT PRIMARY KEY,
  queued INTEGER NOT NULL
);
