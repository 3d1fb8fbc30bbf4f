-- One of two clients writing at once, as the gym's owner: 100 invoices of 100 with 40 paid,
-- each in its own transaction, and the rest paid on every second one.
\set ON_ERROR_STOP on
select set_config('request.jwt.claims',
                  jsonb_build_object('sub', (select id from auth.users where email = 'owner@concurrent.test'),
                                     'role', 'authenticated')::text, false);
set role authenticated;
select format($q$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "date", "total", "paid",
                    "paymentsHistory")
                 values (%L, 'GYM9301', %s, 'c1', 'Admission', (now() at time zone 'UTC'), 100, 40,
                         '[{"amount": 40, "mode": "Cash"}]')$q$,
              (:writer * 1000 + i)::text, :writer * 1000 + i)
  from generate_series(1, 100) i
\gexec
select format($q$update public.payments set "paid" = 100, "status" = 'paid',
                   "paymentsHistory" = "paymentsHistory" || '[{"amount": 60, "mode": "Card"}]'
                 where "gymId" = 'GYM9301' and "id" = %L$q$, (:writer * 1000 + i)::text)
  from generate_series(2, 100, 2) i
\gexec

-- Then one more invoice each, forced to overlap: writer 1 keeps its transaction open until
-- writer 2's insert waits for it, so writer 2's statistics are worked out while writer 1's
-- invoice is not yet committed.
reset role;
select set_config('application_name', 'writer' || :writer || '-ready', false);
select :writer = 1 as holder \gset
create function pg_temp.wait_for(sql text) returns void language plpgsql as $$
declare
    ok boolean;
begin
    for i in 1 .. 1200 loop
        perform pg_stat_clear_snapshot();
        execute sql into ok;
        if ok then return; end if;
        perform pg_sleep(0.05);
    end loop;
    raise exception 'timed out waiting for: %', sql;
end
$$;
\if :holder
select pg_temp.wait_for($q$select exists (select 1 from pg_stat_activity where application_name = 'writer2-ready')$q$);
begin;
set local role authenticated;
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "date", "total", "paid", "paymentsHistory")
values ('1999', 'GYM9301', 1999, 'c1', 'Admission', (now() at time zone 'UTC'), 100, 40, '[{"amount": 40, "mode": "Cash"}]');
reset role;
select pg_temp.wait_for($q$select exists (select 1 from pg_stat_activity
                                           where application_name = 'writer2-ready' and wait_event_type = 'Lock')$q$);
commit;
\else
select pg_temp.wait_for($q$select exists (select 1 from pg_locks l join pg_stat_activity a on a.pid = l.pid
                                           where a.application_name = 'writer1-ready'
                                             and l.relation = 'public.payments'::regclass)$q$);
set role authenticated;
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "date", "total", "paid", "paymentsHistory")
values ('2999', 'GYM9301', 2999, 'c1', 'Admission', (now() at time zone 'UTC'), 100, 40, '[{"amount": 40, "mode": "Cash"}]');
\endif
