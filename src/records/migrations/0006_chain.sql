-- Evidence of change: each run's SHA-256 over its content (digest) and over the previous run's chain
-- value followed by its digest (chain), in the order runs were saved (id). The store computes both
-- on saving; the runs already recorded are chained by the program right after this script, in the
-- same transaction (SQLite has no SHA-256 of its own). See RecordStore.h for the content's encoding.
ALTER TABLE runs ADD COLUMN digest BLOB;
ALTER TABLE runs ADD COLUMN chain BLOB;
