-- Generator status database for the report tests: the senders of flow IDs 1 and 5.
CREATE TABLE status (idx INTEGER PRIMARY KEY, flow_id INTEGER, layer INTEGER, period INTEGER,
 sended_packets INTEGER, sended_bytes INTEGER, dropped_packets INTEGER, time TEXT);
INSERT INTO status VALUES (1, 1, 4, 100, 144000, 9216000, 0, '2026-03-01 04:00:31'),
                          (3, 5, 2, 10, 2160000, 276480000, 2, '2026-03-01 06:00:11');
