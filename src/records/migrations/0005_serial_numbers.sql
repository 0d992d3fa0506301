-- Kept free for the serial-number table, which another branch brings with this number.
SELECT 1;
