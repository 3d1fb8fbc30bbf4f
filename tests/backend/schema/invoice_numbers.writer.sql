-- One of two desks of one gym adding invoices at the same moment, each with the number a desk
-- that just signed in again would guess (1), or none: writer 1 as the owner, writer 2 as the
-- reception. Then one more invoice each, forced to overlap: writer 1 keeps its transaction
-- open until writer 2's insert waits for it.
\set ON_ERROR_STOP on
select set_config('request.jwt.claims',
                  jsonb_build_object('sub', (select id from auth.users
                                              where email = case when :writer = 1 then 'owner@numbers.test'
                                                                 else 'desk@numbers.test' end),
                                     'role', 'authenticated')::text, false);
set role authenticated;
select format($q$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
                 values (%L, 'GYM9602', %s, 'c1', 'Renewal', 100, 0)$q$,
              (:writer * 1000 + i)::text, case when i % 2 = 0 then '1' else 'null' end)
  from generate_series(1, 60) i
\gexec

reset role;
select set_config('application_name', 'writer' || :writer || '-ready', false);
select :writer = 1 as holder \gset
create function pg_temp.wait_for(sql text) returns void language plpgsql as $$
declare
    ok boolean;
begin
    for i in 1 .. 1200 loop
        perform pg_stat_clear_snapshot();
        execute 'select exists (' || sql || ')' into ok;
        if ok then return; end if;
        perform pg_sleep(0.05);
    end loop;
    raise exception 'timed out waiting for: %', sql;
end
$$;
\if :holder
select pg_temp.wait_for($q$select 1 from pg_stat_activity where application_name = 'writer2-ready'$q$);
begin;
set local role authenticated;
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('1999', 'GYM9602', 1, 'c1', 'Renewal', 100, 0);
reset role;
select set_config('application_name', 'writer1-inserted', false);
select pg_temp.wait_for($q$select 1 from pg_stat_activity
                            where application_name = 'writer2-ready' and wait_event_type = 'Lock'$q$);
commit;
\else
select pg_temp.wait_for($q$select 1 from pg_stat_activity where application_name = 'writer1-inserted'$q$);
set role authenticated;
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('2999', 'GYM9602', 1, 'c1', 'Renewal', 100, 0);
\endif
