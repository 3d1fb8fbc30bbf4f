-- One of two requests of the trainer adding the admission invoice of his new member at the
-- same moment: writer 1 keeps its transaction open until writer 2's insert waits for it.
\set ON_ERROR_STOP on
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
    raise exception 'timed out waiting for: % (%)', sql, (select string_agg(application_name || ' ' || coalesce(wait_event_type, '-') || ' ' || coalesce(wait_event, '-') || ' ' || state || ' ' || left(query, 60), '; ') from pg_stat_activity where application_name like 'writer%');
end
$$;
select set_config('request.jwt.claims',
                  jsonb_build_object('sub', (select id from auth.users where email = 'coach@admissions.test'),
                                     'role', 'authenticated')::text, false);
\if :holder
select pg_temp.wait_for($q$select 1 from pg_stat_activity where application_name = 'writer2-ready'$q$);
begin;
set local role authenticated;
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('1000000000001', 'GYM9501', 1, 'n1', 'Admission', 1000, 1000);
reset role;
select set_config('application_name', 'writer1-inserted', false);
select pg_temp.wait_for($q$select 1 from pg_stat_activity
                            where application_name = 'writer2-ready' and wait_event_type = 'Lock'$q$);
commit;
\else
select pg_temp.wait_for($q$select 1 from pg_stat_activity where application_name = 'writer1-inserted'$q$);
-- refused once the first invoice is there: the refusal is this writer's expected end
\set ON_ERROR_STOP off
set role authenticated;
insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid")
values ('1000000000002', 'GYM9501', 2, 'n1', 'Admission', 50000, 0);
\endif
