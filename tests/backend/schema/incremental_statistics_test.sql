-- The statistics rows kept by deltas equal a full recompute: after two clients wrote a
-- random mix into one gym at the same time (the writer file), and after each sequence of
-- writes in the table below, each on a fresh gym written as its owner.
\set ON_ERROR_STOP on
set client_min_messages = warning;

-- Both statistics rows of a gym and its dashboard revenue, as the writes left them, must
-- be what the repair functions compute from the rows.
create function pg_temp.expect_recomputed(gym text, what text) returns void
language plpgsql as $$
declare
    kept jsonb;
    full_ jsonb;
    kept_today numeric;
    full_today numeric;
begin
    perform private.refresh_stats_if_stale(gym);  -- a sequence may have crossed midnight
    select jsonb_object_agg(s."id", to_jsonb(s) - 'updatedAt') into kept from public.stats s where s."gymId" = gym;
    select coalesce(sum(d.amount), 0) into kept_today from private.gym_revenue_days d
     where d.gym_id = gym and d.day = (now() at time zone private.gym_timezone(gym))::date;
    perform private.refresh_counts(gym);
    perform private.refresh_expiry(gym);
    select jsonb_object_agg(s."id", to_jsonb(s) - 'updatedAt') into full_ from public.stats s where s."gymId" = gym;
    select coalesce(sum(r.amount), 0) into full_today from private.gym_receipts(gym) r
     where r.at::date = (now() at time zone private.gym_timezone(gym))::date;
    perform schema_test.expect_eq(kept, full_, what || ': statistics rows');
    perform schema_test.expect_eq(kept_today, full_today, what || ': today''s revenue');
end
$$;

-- Two writers at once (their random mixes ran before this file).
select schema_test.expect((select count(*) from public.payments where "gymId" = 'GYM9401') > 20,
                          'the writers stored invoices');
select pg_temp.expect_recomputed('GYM9401', 'two concurrent writers');

create temp table sequences (n serial, name text, writes text[]);
insert into sequences (name, writes) values
('one invoice added, paid in parts, deleted', array[
    $$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "date", "plan", "total", "paid", "paymentsHistory")
      values ('1', :gym, 1, 'a', 'Admission', now() at time zone 'UTC', 'Monthly', 1000, 400, '[{"amount": 400}]')$$,
    $$update public.payments set "paid" = 700, "paymentsHistory" = "paymentsHistory" || '[{"amount": "300", "time": "2025-03-04T10:00:00+05:30"}]'
      where "gymId" = :gym and "id" = '1'$$,
    $$update public.payments set "paid" = 1000 where "gymId" = :gym and "id" = '1'$$,
    $$delete from public.payments where "gymId" = :gym and "id" = '1'$$]),
('amounts and times that do not convert', array[
    $$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "date", "total", "paid", "paymentsHistory")
      values ('2', :gym, 2, 'a', 'Renewal', now() at time zone 'UTC', 500, 500,
              '[{"amount": "abc", "time": "2025-13-01"}, {"amount": null}, {"amount": 120, "time": "2025-02-29T10:00"},
                {"amount": " 80 ", "time": "2024-02-29 23:59:59.999999"}, {"amount": 5, "time": "2025-01-01T24:00:00"}, "junk"]')$$,
    $$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "total", "paid", "paymentsHistory", "updatedAt")
      values ('3', :gym, 3, 'b', null, 100, 100, '{"not": "a list"}', now() at time zone 'UTC')$$]),
('many rows in one statement, then all of them changed and removed', array[
    $$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "oldType", "date", "plan", "extraPlan", "total", "paid")
      select 'm' || i, :gym, 100 + i, case when i % 2 = 0 then 'a' else 'b' end,
             (array['Admission', 'Renewal', 'Extra', 'Due'])[1 + i % 4], 'Renewal',
             (now() at time zone 'UTC') - (i * 7 || ' days')::interval, 'Plan ' || i % 3, 'Yoga', 100 * i, 30 * i
        from generate_series(1, 40) i$$,
    $$update public.payments set "paid" = "total" where "gymId" = :gym and "invoiceNo" % 3 = 0$$,
    $$update public.payments set "type" = 'Due', "oldType" = 'Admission' where "gymId" = :gym and "invoiceNo" % 5 = 0$$,
    $$delete from public.payments where "gymId" = :gym and "invoiceNo" % 2 = 0$$]),
('invoices move between members; a member with dues is removed', array[
    $$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "date", "total", "paid")
      values ('4', :gym, 4, 'a', 'Admission', now() at time zone 'UTC', 300, 100),
             ('5', :gym, 5, 'a', 'Renewal', now() at time zone 'UTC', 300, 0),
             ('6', :gym, 6, 'b', 'Renewal', now() at time zone 'UTC', 300, 300)$$,
    $$update public.payments set "memberId" = 'b' where "gymId" = :gym and "id" = '4'$$,
    $$delete from public.members where "gymId" = :gym and "id" = 'b'$$]),
('a member key changes', array[
    $$insert into public.payments ("id", "gymId", "invoiceNo", "memberId", "type", "date", "total", "paid")
      values ('7', :gym, 7, 'a', 'Admission', now() at time zone 'UTC', 300, 100)$$,
    $$select public.change_member_id(:gym, 'a', 'a2')$$]),
('members move through the expiry windows', array[
    $$update public.members set "endDate" = (now() at time zone 'UTC')::date + 3 where "gymId" = :gym$$,
    $$update public.members set "vip" = true where "gymId" = :gym and "id" = 'a'$$,
    $$update public.members set "blocked" = true, "endDate" = null where "gymId" = :gym and "id" = 'b'$$,
    $$update public.members set "vip" = false, "endDate" = (now() at time zone 'UTC')::date - 40 where "gymId" = :gym and "id" = 'a'$$,
    $$insert into public.members ("gymId", "id", "name", "endDate")
      select :gym, 'c' || d || '-' || s, 'Cy', (now() at time zone 'UTC')::date + d + time '00:00' - interval '1 second' * s
        from unnest(array[0, 1, 8, 11, 16, 31]) d, generate_series(0, 1) s$$,
    $$insert into public.members ("gymId", "id", "name", "endDate") values (:gym, 'c', 'Cy', (now() at time zone 'UTC')::date + 12)$$,
    $$delete from public.members where "gymId" = :gym and "id" = 'c'$$]);

do $$
declare
    s record;
    stmt text;
    gym text;
    owner uuid := schema_test.account('owner@sequences.test');
begin
    for s in select * from sequences order by n loop
        gym := 'GYM95' || lpad(s.n::text, 2, '0');
        perform schema_test.act_as(owner);
        insert into public.gyms ("gymId", "name", "ownerUid") values (gym, s.name, owner::text);
        insert into public.members ("gymId", "id", "name", "endDate")
        values (gym, 'a', 'Ann', (now() at time zone 'UTC')::date + 20), (gym, 'b', 'Ben', (now() at time zone 'UTC')::date - 2);
        foreach stmt in array s.writes loop
            execute replace(stmt, ':gym', quote_literal(gym));
        end loop;
        perform schema_test.as_admin();
        perform pg_temp.expect_recomputed(gym, s.name);
    end loop;
end
$$;

select schema_test.finish('incremental statistics');
