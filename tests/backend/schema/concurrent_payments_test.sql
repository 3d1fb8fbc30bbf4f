-- After two clients wrote invoices and payments of one gym at the same time, the statistics
-- row counts every write of both.
\set ON_ERROR_STOP on
set client_min_messages = warning;
create temp table seen as
select to_jsonb(s) as counts from public.stats s where s."gymId" = 'GYM9301' and s."id" = 'counts';

select schema_test.expect_eq((select count(*) from public.payments where "gymId" = 'GYM9301'), 202::bigint,
                             'both writers'' invoices are stored');
select schema_test.expect_eq(counts -> 'invoices', '{"total": 202}', 'counts.invoices'),
       schema_test.expect_eq(counts -> 'due', '{"totalAmount": 6120, "invoices": 102, "members": 1}', 'counts.due'),
       schema_test.expect_eq(counts -> 'collection', '14080', 'counts.collection'),
       schema_test.expect_eq(counts -> 'paidCount', '202', 'counts.paidCount'),
       schema_test.expect_eq(counts -> 'totalRevenue', '14080', 'counts.totalRevenue'),
       schema_test.expect_eq(counts -> 'admissions' -> 'total', '202', 'counts.admissions.total')
  from seen;
set client_min_messages = notice;
select schema_test.finish('concurrent payments');
