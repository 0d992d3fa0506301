-- The code the operator scanned to start a unit (UTF-8), '' for a run that began by the tester being
-- found. Units are counted by it when present, else by serial number 2, so statistics read it from
-- judged too. The digest covers it only when it is not '' (see RecordStore.h), so every run saved
-- before keeps its digest and the chain holds across this change.
ALTER TABLE runs ADD COLUMN unit_code TEXT NOT NULL DEFAULT '';
ALTER TABLE judged ADD COLUMN unit_code TEXT NOT NULL DEFAULT '';
-- Look-ups by code (records window, `records list --code`); runs without a code stay out of it.
CREATE INDEX runs_unit_code ON runs(unit_code) WHERE unit_code <> '';
-- judged's rows made by the older triggers (another program's insert or update of a run) take the
-- run's code. Sondrix's own store writes the code into judged itself, before the run: the WHEN then
-- finds no run yet and does nothing. (A trigger on runs would fire before the one that makes the row.)
CREATE TRIGGER judged_unit_code AFTER INSERT ON judged
WHEN NEW.unit_code = '' AND EXISTS (SELECT 1 FROM runs WHERE id = NEW.run AND unit_code <> '') BEGIN
  UPDATE judged SET unit_code = (SELECT unit_code FROM runs WHERE id = NEW.run)
    WHERE started = NEW.started AND run = NEW.run;
END;
