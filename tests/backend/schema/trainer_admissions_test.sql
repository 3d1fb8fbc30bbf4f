-- A trainer adds the admission invoice of the member he adds, once: of two of his requests
-- at the same moment for one member, the second finds the first's invoice and is refused.
\set ON_ERROR_STOP on
set client_min_messages = warning;
select schema_test.expect_eq((select string_agg("id" || ':' || "total", ' ' order by "id") from public.payments
                               where "gymId" = 'GYM9501' and "memberId" = 'n1'),
                             '1000000000001:1000', 'the member''s invoices');
select schema_test.expect_eq((select "due" -> 'totalAmount' from public.stats where "gymId" = 'GYM9501' and "id" = 'counts'),
                             '0', 'no due is left on the member or in the gym''s figures');
set client_min_messages = notice;
select schema_test.finish('trainer admissions');
