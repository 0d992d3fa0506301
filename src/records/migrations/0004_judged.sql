-- What statistics read of every run, kept small beside it: reading 10^6 runs whole means reading
-- the whole file. Triggers keep it, so it holds every run whichever program wrote it; Sondrix's own
-- store writes a run's judged row itself just before the run (the insert trigger then finds it and
-- does nothing), since these expressions cost more than the rest of a save. Its blobs are cut from
-- runs.channels (20 bytes a channel, see RecordStore.h), channel 0 first:
--   limit_sets.limits  each distinct set of limits and references: per channel bytes 4..15 (low,
--                      high, ref); runs share a set by the thousand.
--   judged.readings    per run and channel bytes 0..1 (flags, result) and 16..19 (reading).
-- judged is ordered by start time, so statistics read it front to back in the order they need.
CREATE TABLE limit_sets (
  id INTEGER PRIMARY KEY,
  limits BLOB NOT NULL UNIQUE
);
CREATE TABLE judged (
  started INTEGER NOT NULL,
  run INTEGER NOT NULL,
  station TEXT NOT NULL,
  serial_2 TEXT NOT NULL,
  verdict TEXT NOT NULL,
  limit_set INTEGER NOT NULL,
  readings BLOB NOT NULL,
  PRIMARY KEY (started, run)
) WITHOUT ROWID;

CREATE TRIGGER runs_judged_insert AFTER INSERT ON runs
WHEN NOT EXISTS (SELECT 1 FROM judged WHERE started = NEW.started AND run = NEW.id) BEGIN
  INSERT OR IGNORE INTO limit_sets (limits) VALUES (CAST(
      substr(NEW.channels, 5, 12) ||
      substr(NEW.channels, 25, 12) ||
      substr(NEW.channels, 45, 12) ||
      substr(NEW.channels, 65, 12) ||
      substr(NEW.channels, 85, 12) ||
      substr(NEW.channels, 105, 12) ||
      substr(NEW.channels, 125, 12) ||
      substr(NEW.channels, 145, 12) ||
      substr(NEW.channels, 165, 12) ||
      substr(NEW.channels, 185, 12) ||
      substr(NEW.channels, 205, 12) ||
      substr(NEW.channels, 225, 12) ||
      substr(NEW.channels, 245, 12) ||
      substr(NEW.channels, 265, 12) ||
      substr(NEW.channels, 285, 12) ||
      substr(NEW.channels, 305, 12) ||
      substr(NEW.channels, 325, 12) ||
      substr(NEW.channels, 345, 12) ||
      substr(NEW.channels, 365, 12) ||
      substr(NEW.channels, 385, 12) ||
      substr(NEW.channels, 405, 12) ||
      substr(NEW.channels, 425, 12) ||
      substr(NEW.channels, 445, 12) ||
      substr(NEW.channels, 465, 12) ||
      substr(NEW.channels, 485, 12) ||
      substr(NEW.channels, 505, 12) ||
      substr(NEW.channels, 525, 12) ||
      substr(NEW.channels, 545, 12) ||
      substr(NEW.channels, 565, 12) ||
      substr(NEW.channels, 585, 12) ||
      substr(NEW.channels, 605, 12) ||
      substr(NEW.channels, 625, 12)
    AS BLOB));
  INSERT INTO judged (started, run, station, serial_2, verdict, limit_set, readings) VALUES (
    NEW.started, NEW.id, NEW.station, NEW.serial_2, NEW.verdict,
    (SELECT id FROM limit_sets WHERE limits = CAST(
      substr(NEW.channels, 5, 12) ||
      substr(NEW.channels, 25, 12) ||
      substr(NEW.channels, 45, 12) ||
      substr(NEW.channels, 65, 12) ||
      substr(NEW.channels, 85, 12) ||
      substr(NEW.channels, 105, 12) ||
      substr(NEW.channels, 125, 12) ||
      substr(NEW.channels, 145, 12) ||
      substr(NEW.channels, 165, 12) ||
      substr(NEW.channels, 185, 12) ||
      substr(NEW.channels, 205, 12) ||
      substr(NEW.channels, 225, 12) ||
      substr(NEW.channels, 245, 12) ||
      substr(NEW.channels, 265, 12) ||
      substr(NEW.channels, 285, 12) ||
      substr(NEW.channels, 305, 12) ||
      substr(NEW.channels, 325, 12) ||
      substr(NEW.channels, 345, 12) ||
      substr(NEW.channels, 365, 12) ||
      substr(NEW.channels, 385, 12) ||
      substr(NEW.channels, 405, 12) ||
      substr(NEW.channels, 425, 12) ||
      substr(NEW.channels, 445, 12) ||
      substr(NEW.channels, 465, 12) ||
      substr(NEW.channels, 485, 12) ||
      substr(NEW.channels, 505, 12) ||
      substr(NEW.channels, 525, 12) ||
      substr(NEW.channels, 545, 12) ||
      substr(NEW.channels, 565, 12) ||
      substr(NEW.channels, 585, 12) ||
      substr(NEW.channels, 605, 12) ||
      substr(NEW.channels, 625, 12)
    AS BLOB)),
    CAST(
      substr(NEW.channels, 1, 2) || substr(NEW.channels, 17, 4) ||
      substr(NEW.channels, 21, 2) || substr(NEW.channels, 37, 4) ||
      substr(NEW.channels, 41, 2) || substr(NEW.channels, 57, 4) ||
      substr(NEW.channels, 61, 2) || substr(NEW.channels, 77, 4) ||
      substr(NEW.channels, 81, 2) || substr(NEW.channels, 97, 4) ||
      substr(NEW.channels, 101, 2) || substr(NEW.channels, 117, 4) ||
      substr(NEW.channels, 121, 2) || substr(NEW.channels, 137, 4) ||
      substr(NEW.channels, 141, 2) || substr(NEW.channels, 157, 4) ||
      substr(NEW.channels, 161, 2) || substr(NEW.channels, 177, 4) ||
      substr(NEW.channels, 181, 2) || substr(NEW.channels, 197, 4) ||
      substr(NEW.channels, 201, 2) || substr(NEW.channels, 217, 4) ||
      substr(NEW.channels, 221, 2) || substr(NEW.channels, 237, 4) ||
      substr(NEW.channels, 241, 2) || substr(NEW.channels, 257, 4) ||
      substr(NEW.channels, 261, 2) || substr(NEW.channels, 277, 4) ||
      substr(NEW.channels, 281, 2) || substr(NEW.channels, 297, 4) ||
      substr(NEW.channels, 301, 2) || substr(NEW.channels, 317, 4) ||
      substr(NEW.channels, 321, 2) || substr(NEW.channels, 337, 4) ||
      substr(NEW.channels, 341, 2) || substr(NEW.channels, 357, 4) ||
      substr(NEW.channels, 361, 2) || substr(NEW.channels, 377, 4) ||
      substr(NEW.channels, 381, 2) || substr(NEW.channels, 397, 4) ||
      substr(NEW.channels, 401, 2) || substr(NEW.channels, 417, 4) ||
      substr(NEW.channels, 421, 2) || substr(NEW.channels, 437, 4) ||
      substr(NEW.channels, 441, 2) || substr(NEW.channels, 457, 4) ||
      substr(NEW.channels, 461, 2) || substr(NEW.channels, 477, 4) ||
      substr(NEW.channels, 481, 2) || substr(NEW.channels, 497, 4) ||
      substr(NEW.channels, 501, 2) || substr(NEW.channels, 517, 4) ||
      substr(NEW.channels, 521, 2) || substr(NEW.channels, 537, 4) ||
      substr(NEW.channels, 541, 2) || substr(NEW.channels, 557, 4) ||
      substr(NEW.channels, 561, 2) || substr(NEW.channels, 577, 4) ||
      substr(NEW.channels, 581, 2) || substr(NEW.channels, 597, 4) ||
      substr(NEW.channels, 601, 2) || substr(NEW.channels, 617, 4) ||
      substr(NEW.channels, 621, 2) || substr(NEW.channels, 637, 4)
    AS BLOB));
END;

CREATE TRIGGER runs_judged_delete AFTER DELETE ON runs BEGIN
  DELETE FROM judged WHERE started = OLD.started AND run = OLD.id;
END;

CREATE TRIGGER runs_judged_update AFTER UPDATE OF id, started, station, serial_2, verdict, channels ON runs BEGIN
  DELETE FROM judged WHERE started = OLD.started AND run = OLD.id;
  INSERT OR IGNORE INTO limit_sets (limits) VALUES (CAST(
      substr(NEW.channels, 5, 12) ||
      substr(NEW.channels, 25, 12) ||
      substr(NEW.channels, 45, 12) ||
      substr(NEW.channels, 65, 12) ||
      substr(NEW.channels, 85, 12) ||
      substr(NEW.channels, 105, 12) ||
      substr(NEW.channels, 125, 12) ||
      substr(NEW.channels, 145, 12) ||
      substr(NEW.channels, 165, 12) ||
      substr(NEW.channels, 185, 12) ||
      substr(NEW.channels, 205, 12) ||
      substr(NEW.channels, 225, 12) ||
      substr(NEW.channels, 245, 12) ||
      substr(NEW.channels, 265, 12) ||
      substr(NEW.channels, 285, 12) ||
      substr(NEW.channels, 305, 12) ||
      substr(NEW.channels, 325, 12) ||
      substr(NEW.channels, 345, 12) ||
      substr(NEW.channels, 365, 12) ||
      substr(NEW.channels, 385, 12) ||
      substr(NEW.channels, 405, 12) ||
      substr(NEW.channels, 425, 12) ||
      substr(NEW.channels, 445, 12) ||
      substr(NEW.channels, 465, 12) ||
      substr(NEW.channels, 485, 12) ||
      substr(NEW.channels, 505, 12) ||
      substr(NEW.channels, 525, 12) ||
      substr(NEW.channels, 545, 12) ||
      substr(NEW.channels, 565, 12) ||
      substr(NEW.channels, 585, 12) ||
      substr(NEW.channels, 605, 12) ||
      substr(NEW.channels, 625, 12)
    AS BLOB));
  INSERT INTO judged (started, run, station, serial_2, verdict, limit_set, readings) VALUES (
    NEW.started, NEW.id, NEW.station, NEW.serial_2, NEW.verdict,
    (SELECT id FROM limit_sets WHERE limits = CAST(
      substr(NEW.channels, 5, 12) ||
      substr(NEW.channels, 25, 12) ||
      substr(NEW.channels, 45, 12) ||
      substr(NEW.channels, 65, 12) ||
      substr(NEW.channels, 85, 12) ||
      substr(NEW.channels, 105, 12) ||
      substr(NEW.channels, 125, 12) ||
      substr(NEW.channels, 145, 12) ||
      substr(NEW.channels, 165, 12) ||
      substr(NEW.channels, 185, 12) ||
      substr(NEW.channels, 205, 12) ||
      substr(NEW.channels, 225, 12) ||
      substr(NEW.channels, 245, 12) ||
      substr(NEW.channels, 265, 12) ||
      substr(NEW.channels, 285, 12) ||
      substr(NEW.channels, 305, 12) ||
      substr(NEW.channels, 325, 12) ||
      substr(NEW.channels, 345, 12) ||
      substr(NEW.channels, 365, 12) ||
      substr(NEW.channels, 385, 12) ||
      substr(NEW.channels, 405, 12) ||
      substr(NEW.channels, 425, 12) ||
      substr(NEW.channels, 445, 12) ||
      substr(NEW.channels, 465, 12) ||
      substr(NEW.channels, 485, 12) ||
      substr(NEW.channels, 505, 12) ||
      substr(NEW.channels, 525, 12) ||
      substr(NEW.channels, 545, 12) ||
      substr(NEW.channels, 565, 12) ||
      substr(NEW.channels, 585, 12) ||
      substr(NEW.channels, 605, 12) ||
      substr(NEW.channels, 625, 12)
    AS BLOB)),
    CAST(
      substr(NEW.channels, 1, 2) || substr(NEW.channels, 17, 4) ||
      substr(NEW.channels, 21, 2) || substr(NEW.channels, 37, 4) ||
      substr(NEW.channels, 41, 2) || substr(NEW.channels, 57, 4) ||
      substr(NEW.channels, 61, 2) || substr(NEW.channels, 77, 4) ||
      substr(NEW.channels, 81, 2) || substr(NEW.channels, 97, 4) ||
      substr(NEW.channels, 101, 2) || substr(NEW.channels, 117, 4) ||
      substr(NEW.channels, 121, 2) || substr(NEW.channels, 137, 4) ||
      substr(NEW.channels, 141, 2) || substr(NEW.channels, 157, 4) ||
      substr(NEW.channels, 161, 2) || substr(NEW.channels, 177, 4) ||
      substr(NEW.channels, 181, 2) || substr(NEW.channels, 197, 4) ||
      substr(NEW.channels, 201, 2) || substr(NEW.channels, 217, 4) ||
      substr(NEW.channels, 221, 2) || substr(NEW.channels, 237, 4) ||
      substr(NEW.channels, 241, 2) || substr(NEW.channels, 257, 4) ||
      substr(NEW.channels, 261, 2) || substr(NEW.channels, 277, 4) ||
      substr(NEW.channels, 281, 2) || substr(NEW.channels, 297, 4) ||
      substr(NEW.channels, 301, 2) || substr(NEW.channels, 317, 4) ||
      substr(NEW.channels, 321, 2) || substr(NEW.channels, 337, 4) ||
      substr(NEW.channels, 341, 2) || substr(NEW.channels, 357, 4) ||
      substr(NEW.channels, 361, 2) || substr(NEW.channels, 377, 4) ||
      substr(NEW.channels, 381, 2) || substr(NEW.channels, 397, 4) ||
      substr(NEW.channels, 401, 2) || substr(NEW.channels, 417, 4) ||
      substr(NEW.channels, 421, 2) || substr(NEW.channels, 437, 4) ||
      substr(NEW.channels, 441, 2) || substr(NEW.channels, 457, 4) ||
      substr(NEW.channels, 461, 2) || substr(NEW.channels, 477, 4) ||
      substr(NEW.channels, 481, 2) || substr(NEW.channels, 497, 4) ||
      substr(NEW.channels, 501, 2) || substr(NEW.channels, 517, 4) ||
      substr(NEW.channels, 521, 2) || substr(NEW.channels, 537, 4) ||
      substr(NEW.channels, 541, 2) || substr(NEW.channels, 557, 4) ||
      substr(NEW.channels, 561, 2) || substr(NEW.channels, 577, 4) ||
      substr(NEW.channels, 581, 2) || substr(NEW.channels, 597, 4) ||
      substr(NEW.channels, 601, 2) || substr(NEW.channels, 617, 4) ||
      substr(NEW.channels, 621, 2) || substr(NEW.channels, 637, 4)
    AS BLOB));
END;

-- Runs by station are read from judged now: the index on runs would only cost every save a page.
DROP INDEX runs_station_started;

-- The runs recorded before.
INSERT OR IGNORE INTO limit_sets (limits) SELECT DISTINCT CAST(
      substr(channels, 5, 12) ||
      substr(channels, 25, 12) ||
      substr(channels, 45, 12) ||
      substr(channels, 65, 12) ||
      substr(channels, 85, 12) ||
      substr(channels, 105, 12) ||
      substr(channels, 125, 12) ||
      substr(channels, 145, 12) ||
      substr(channels, 165, 12) ||
      substr(channels, 185, 12) ||
      substr(channels, 205, 12) ||
      substr(channels, 225, 12) ||
      substr(channels, 245, 12) ||
      substr(channels, 265, 12) ||
      substr(channels, 285, 12) ||
      substr(channels, 305, 12) ||
      substr(channels, 325, 12) ||
      substr(channels, 345, 12) ||
      substr(channels, 365, 12) ||
      substr(channels, 385, 12) ||
      substr(channels, 405, 12) ||
      substr(channels, 425, 12) ||
      substr(channels, 445, 12) ||
      substr(channels, 465, 12) ||
      substr(channels, 485, 12) ||
      substr(channels, 505, 12) ||
      substr(channels, 525, 12) ||
      substr(channels, 545, 12) ||
      substr(channels, 565, 12) ||
      substr(channels, 585, 12) ||
      substr(channels, 605, 12) ||
      substr(channels, 625, 12)
    AS BLOB) FROM runs;
INSERT INTO judged (started, run, station, serial_2, verdict, limit_set, readings)
  SELECT started, id, station, serial_2, verdict,
    (SELECT id FROM limit_sets WHERE limits = CAST(
      substr(channels, 5, 12) ||
      substr(channels, 25, 12) ||
      substr(channels, 45, 12) ||
      substr(channels, 65, 12) ||
      substr(channels, 85, 12) ||
      substr(channels, 105, 12) ||
      substr(channels, 125, 12) ||
      substr(channels, 145, 12) ||
      substr(channels, 165, 12) ||
      substr(channels, 185, 12) ||
      substr(channels, 205, 12) ||
      substr(channels, 225, 12) ||
      substr(channels, 245, 12) ||
      substr(channels, 265, 12) ||
      substr(channels, 285, 12) ||
      substr(channels, 305, 12) ||
      substr(channels, 325, 12) ||
      substr(channels, 345, 12) ||
      substr(channels, 365, 12) ||
      substr(channels, 385, 12) ||
      substr(channels, 405, 12) ||
      substr(channels, 425, 12) ||
      substr(channels, 445, 12) ||
      substr(channels, 465, 12) ||
      substr(channels, 485, 12) ||
      substr(channels, 505, 12) ||
      substr(channels, 525, 12) ||
      substr(channels, 545, 12) ||
      substr(channels, 565, 12) ||
      substr(channels, 585, 12) ||
      substr(channels, 605, 12) ||
      substr(channels, 625, 12)
    AS BLOB)),
    CAST(
      substr(channels, 1, 2) || substr(channels, 17, 4) ||
      substr(channels, 21, 2) || substr(channels, 37, 4) ||
      substr(channels, 41, 2) || substr(channels, 57, 4) ||
      substr(channels, 61, 2) || substr(channels, 77, 4) ||
      substr(channels, 81, 2) || substr(channels, 97, 4) ||
      substr(channels, 101, 2) || substr(channels, 117, 4) ||
      substr(channels, 121, 2) || substr(channels, 137, 4) ||
      substr(channels, 141, 2) || substr(channels, 157, 4) ||
      substr(channels, 161, 2) || substr(channels, 177, 4) ||
      substr(channels, 181, 2) || substr(channels, 197, 4) ||
      substr(channels, 201, 2) || substr(channels, 217, 4) ||
      substr(channels, 221, 2) || substr(channels, 237, 4) ||
      substr(channels, 241, 2) || substr(channels, 257, 4) ||
      substr(channels, 261, 2) || substr(channels, 277, 4) ||
      substr(channels, 281, 2) || substr(channels, 297, 4) ||
      substr(channels, 301, 2) || substr(channels, 317, 4) ||
      substr(channels, 321, 2) || substr(channels, 337, 4) ||
      substr(channels, 341, 2) || substr(channels, 357, 4) ||
      substr(channels, 361, 2) || substr(channels, 377, 4) ||
      substr(channels, 381, 2) || substr(channels, 397, 4) ||
      substr(channels, 401, 2) || substr(channels, 417, 4) ||
      substr(channels, 421, 2) || substr(channels, 437, 4) ||
      substr(channels, 441, 2) || substr(channels, 457, 4) ||
      substr(channels, 461, 2) || substr(channels, 477, 4) ||
      substr(channels, 481, 2) || substr(channels, 497, 4) ||
      substr(channels, 501, 2) || substr(channels, 517, 4) ||
      substr(channels, 521, 2) || substr(channels, 537, 4) ||
      substr(channels, 541, 2) || substr(channels, 557, 4) ||
      substr(channels, 561, 2) || substr(channels, 577, 4) ||
      substr(channels, 581, 2) || substr(channels, 597, 4) ||
      substr(channels, 601, 2) || substr(channels, 617, 4) ||
      substr(channels, 621, 2) || substr(channels, 637, 4)
    AS BLOB)
  FROM runs;
