-- One of two clients writing a random mix into one gym at the same time, as its owner,
-- each write in its own transaction.
\set ON_ERROR_STOP on
select set_config('request.jwt.claims',
                  jsonb_build_object('sub', (select id from auth.users where email = 'owner@incremental.test'),
                                     'role', 'authenticated')::text, false);
select setseed(:writer / 10.0);
set role authenticated;
select schema_test.random_write_sql(:writer, i) from generate_series(1, 250) i
\gexec
