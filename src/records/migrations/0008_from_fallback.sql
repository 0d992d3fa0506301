-- 1 for a run taken into the record from a fallback file (a JSON-lines file kept while the record
-- could not be written) rather than saved when it ended. The digest covers it only when it is 1 (see
-- RecordStore.h), so every run saved before keeps its digest and the chain holds across this change.
ALTER TABLE runs ADD COLUMN from_fallback INTEGER NOT NULL DEFAULT 0 CHECK (from_fallback IN (0, 1));
