-- Analyzer statistics database for the report tests, in the collector's schema with the percentile columns.
-- Times are UTC text as the collector writes them. Range of the tests: 2026-03-01 00:00 to 06:00 UTC.
CREATE TABLE status (
 idx INTEGER PRIMARY KEY, flow_id INTEGER, layer INTEGER, elapsed INTEGER,
 received INTEGER, received_bytes INTEGER,
 zel_avg_delay REAL, zel_max_delay REAL, zel_min_delay REAL, zel_jitter REAL,
 ow_near_avg_delay REAL, ow_near_max_delay REAL, ow_near_min_delay REAL, ow_near_jitter REAL,
 ow_far_avg_delay REAL, ow_far_max_delay REAL, ow_far_min_delay REAL, ow_far_jitter REAL,
 tw_avg_delay REAL, tw_max_delay REAL, tw_min_delay REAL, tw_jitter REAL,
 loss INTEGER, dup INTEGER, reordered INTEGER, time TEXT,
 zel_p50_delay REAL, zel_p95_delay REAL, zel_p99_delay REAL,
 ow_near_p50_delay REAL, ow_near_p95_delay REAL, ow_near_p99_delay REAL,
 ow_far_p50_delay REAL, ow_far_p95_delay REAL, ow_far_p99_delay REAL,
 tw_p50_delay REAL, tw_p95_delay REAL, tw_p99_delay REAL);
CREATE TABLE results (
 idx INTEGER NOT NULL, flow_id INTEGER, layer INTEGER, bucket_id INTEGER NOT NULL, elapsed INTEGER,
 received INTEGER, received_bytes INTEGER,
 zel_avg_delay REAL, zel_max_delay REAL, zel_min_delay REAL, zel_jitter REAL,
 ow_near_avg_delay REAL, ow_near_max_delay REAL, ow_near_min_delay REAL, ow_near_jitter REAL,
 ow_far_avg_delay REAL, ow_far_max_delay REAL, ow_far_min_delay REAL, ow_far_jitter REAL,
 tw_avg_delay REAL, tw_max_delay REAL, tw_min_delay REAL, tw_jitter REAL,
 loss INTEGER, dup INTEGER, reordered INTEGER, time TEXT,
 zel_p50_delay REAL, zel_p95_delay REAL, zel_p99_delay REAL,
 ow_near_p50_delay REAL, ow_near_p95_delay REAL, ow_near_p99_delay REAL,
 ow_far_p50_delay REAL, ow_far_p95_delay REAL, ow_far_p99_delay REAL,
 tw_p50_delay REAL, tw_p95_delay REAL, tw_p99_delay REAL,
 PRIMARY KEY (idx, bucket_id));

-- Flow 1, UDP through a reflector, one record a minute from 00:01 to 02:00 and from 03:01 to 04:00 (a gap of
-- an hour between), 600 frames each; 3 frames lost at 00:30, 1 at 03:30; no frame at all (NULL delays) at
-- 01:15; a delay peak of 9.5 ms at 01:40. One record the day before lies outside the range.
WITH RECURSIVE m(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM m WHERE n < 240)
INSERT INTO results
SELECT 1, 1, 4, n - 1, n * 60,
       CASE WHEN n = 75 THEN 0 ELSE 600 END, CASE WHEN n = 75 THEN 0 ELSE 600 * 64 END,
       NULL, NULL, NULL, NULL,
       (150.0 + n % 10), (150.0 + n % 10) + 40, (150.0 + n % 10) - 30, 2.5,
       (140.0 + n % 7), (140.0 + n % 7) + 40, (140.0 + n % 7) - 30, 2.0,
       (290.0 + n % 13), CASE WHEN n = 100 THEN 9500.0 ELSE (290.0 + n % 13) + 80 END, (290.0 + n % 13) - 60, 4.25,
       CASE n WHEN 30 THEN 3 WHEN 210 THEN 1 ELSE 0 END, CASE WHEN n = 50 THEN 2 ELSE 0 END,
       CASE WHEN n = 51 THEN 1 ELSE 0 END,
       datetime(1772323200 + n * 60, 'unixepoch'),
       NULL, NULL, NULL,
       (150.0 + n % 10), (150.0 + n % 10) + 20, (150.0 + n % 10) + 35,
       (140.0 + n % 7), (140.0 + n % 7) + 20, (140.0 + n % 7) + 35,
       (290.0 + n % 13), (290.0 + n % 13) + 40, CASE WHEN n = 100 THEN 9000.0 ELSE (290.0 + n % 13) + 70 END
FROM m
WHERE n <= 120 OR n > 180;
UPDATE results SET ow_near_avg_delay = NULL, ow_near_max_delay = NULL, ow_near_min_delay = NULL,
  ow_near_jitter = NULL, ow_far_avg_delay = NULL, ow_far_max_delay = NULL, ow_far_min_delay = NULL,
  ow_far_jitter = NULL, tw_avg_delay = NULL, tw_max_delay = NULL, tw_min_delay = NULL, tw_jitter = NULL,
  ow_near_p50_delay = NULL, ow_near_p95_delay = NULL, ow_near_p99_delay = NULL, ow_far_p50_delay = NULL,
  ow_far_p95_delay = NULL, ow_far_p99_delay = NULL, tw_p50_delay = NULL, tw_p95_delay = NULL,
  tw_p99_delay = NULL
WHERE idx = 1 AND bucket_id = 74;
INSERT INTO results (idx, flow_id, layer, bucket_id, elapsed, received, received_bytes, tw_avg_delay,
  tw_max_delay, tw_min_delay, loss, dup, reordered, time)
VALUES (1, 1, 4, 999, 60, 600, 38400, 77777.0, 88888.0, 66666.0, 500, 0, 0, '2026-02-28 23:00:00');

-- Flow 2, L2, one record every ten minutes from 00:10 to 06:00, percentiles not stored (NULL); 25 frames
-- lost at 02:30.
WITH RECURSIVE m(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM m WHERE n < 36)
INSERT INTO results (idx, flow_id, layer, bucket_id, elapsed, received, received_bytes, zel_avg_delay,
  zel_max_delay, zel_min_delay, zel_jitter, ow_near_avg_delay, ow_near_max_delay, ow_near_min_delay,
  ow_near_jitter, loss, dup, reordered, time)
SELECT 2, 5, 2, n - 1, n * 600, 6000, 6000 * 128, 12.0 + n % 4, 20.0 + n % 5, 8.0, 0.5,
       0.0, 0.0, 0.0, 0.0, CASE WHEN n = 15 THEN 25 ELSE 0 END, 0, 0,
       datetime(1772323200 + n * 600, 'unixepoch')
FROM m;

INSERT INTO status (idx, flow_id, layer, elapsed, received, received_bytes, loss, dup, reordered, time)
VALUES (1, 1, 4, 14400, 300, 19200, 0, 0, 0, '2026-03-01 04:00:30'),
       (2, 5, 2, 21600, 3000, 384000, 0, 0, 0, '2026-03-01 06:00:10'),
       (7, 9, 4, 50, 0, 0, 0, 0, 0, '2026-03-01 05:00:00');
