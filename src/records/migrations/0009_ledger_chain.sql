-- Evidence of change for the serial ledger, as for the runs: each issue's SHA-256 over what it
-- issued (digest) and over the previous issue's chain value followed by its digest (chain), in the
-- order issued (id). A number deleted from the ledger could be issued again; a row taken out, put in
-- or changed breaks the chain from there on. The outcome of the write is noted after the row is
-- chained and is not covered. The issues already recorded are chained by the program right after this
-- script, in the same transaction. See SerialLedger.h for the digest's content.
ALTER TABLE serial_issues ADD COLUMN digest BLOB;
ALTER TABLE serial_issues ADD COLUMN chain BLOB;
