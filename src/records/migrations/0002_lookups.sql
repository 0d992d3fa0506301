-- Look-ups by unit and by station for the command line and statistics.
CREATE INDEX runs_serial_2 ON runs(serial_2);
CREATE INDEX runs_serial_1 ON runs(serial_1);
CREATE INDEX runs_station_started ON runs(station, started);
