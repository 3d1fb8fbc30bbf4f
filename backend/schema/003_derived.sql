-- Data the database derives from the application's writes:
--   * payments.remaining when a writer sends none;
--   * the statistics rows "counts" and "expiry" of each gym;
--   * the gym's member events (admission, renewal, cleared dues, deletion);
--   * the card-holder rows of the access gateways (gym_members), kept in step with members.
--
-- Statistics are recomputed from the gym's rows, never adjusted by deltas: a writer first
-- locks the gym's statistics row, and only then reads, so two clients writing at once
-- serialise on that row and the later one counts the earlier one's committed rows.

insert into private.config (key, value) values ('default_timezone', 'UTC')
    on conflict (key) do nothing;

-- Conversions that never fail: a bad value in a client-written list must not refuse the
-- client's write.
create function private.try_timestamp(v text) returns timestamp
language plpgsql stable set search_path = ''
as $$
begin
    return v::timestamptz::timestamp;  -- a zone, when given, is dropped: times are local
exception when others then
    begin
        return v::timestamp;
    exception when others then
        return null;
    end;
end
$$;

create function private.try_numeric(v jsonb) returns numeric
language plpgsql immutable set search_path = ''
as $$
begin
    if jsonb_typeof(v) = 'number' then
        return v::text::numeric;
    elsif jsonb_typeof(v) = 'string' then
        return (v #>> '{}')::numeric;
    end if;
    return null;
exception when others then
    return null;
end
$$;

-- The zone a gym's "today" is taken in: what its dashboards last reported, else the default.
create function private.gym_timezone(gym text) returns text
language sql stable security definer set search_path = ''
as $$
    select coalesce((select c.timezone from private.gym_clock c where c.gym_id = gym),
                    (select c.value from private.config c where c.key = 'default_timezone'),
                    'UTC')
$$;

-- A zone name PostgreSQL knows, or null.
create function private.valid_timezone(tz text) returns text
language plpgsql stable set search_path = ''
as $$
begin
    if tz is null or btrim(tz) = '' then
        return null;
    end if;
    perform now() at time zone tz;
    return tz;
exception when others then
    return null;
end
$$;

-- Remaining amount ----------------------------------------------------------------------

create function private.payments_remaining() returns trigger
language plpgsql set search_path = ''
as $$
begin
    if tg_op = 'INSERT' then
        if new."remaining" is null and new."total" is not null then
            new."remaining" := least(greatest(new."total" - coalesce(new."paid", 0), 0), 999999);
        end if;
    elsif new."remaining" is not distinct from old."remaining"
          and (new."total" is distinct from old."total" or new."paid" is distinct from old."paid")
          and new."total" is not null then
        new."remaining" := least(greatest(new."total" - coalesce(new."paid", 0), 0), 999999);
    end if;
    return new;
end
$$;
create trigger payments_remaining before insert or update on public.payments
    for each row execute function private.payments_remaining();

-- Money a gym received: each entry of an invoice's payment history at its time, plus what is
-- paid beyond the history (rows written without one) at the invoice's date. Gym plans and
-- extra-session plans are told apart for the revenue by plan.
create function private.gym_receipts(gym text)
returns table (section text, plan_name text, amount numeric, at timestamp)
language sql stable security definer set search_path = ''
as $$
    with inv as (
        select p.*,
               lower(coalesce(case when lower(p."type") = 'due' then p."oldType" else p."type" end, '')) as kind,
               case when jsonb_typeof(p."paymentsHistory") = 'array' then p."paymentsHistory" else '[]'::jsonb end as history
          from public.payments p
         where p."gymId" = gym
    ),
    received as (
        select i.kind, i."plan", i."extraPlan", i."extraSession",
               coalesce(private.try_numeric(h.value -> 'amount'), 0) as amount,
               coalesce(private.try_timestamp(h.value ->> 'time'), i."date", i."time") as at
          from inv i cross join lateral jsonb_array_elements(i.history) h
        union all
        select i.kind, i."plan", i."extraPlan", i."extraSession",
               greatest(coalesce(i."paid", 0)
                        - coalesce((select sum(coalesce(private.try_numeric(h.value -> 'amount'), 0))
                                      from jsonb_array_elements(i.history) h), 0), 0),
               coalesce(i."date", i."time", i."updatedAt")
          from inv i
    )
    select case when kind = 'extra' then 'extras' else 'gym' end,
           coalesce(case when kind = 'extra' then coalesce("extraPlan", "extraSession", "plan") else "plan" end,
                    'Other'),
           amount, at
      from received
     where amount <> 0 and at is not null
$$;

-- Statistics row "counts" ---------------------------------------------------------------

create function private.refresh_counts(gym text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    tz text := private.gym_timezone(gym);
    today date := (now() at time zone tz)::date;
    this_month date := date_trunc('month', today)::date;
    last_month date := (date_trunc('month', today) - interval '1 month')::date;
    r record;
begin
    if not exists (select 1 from public.gyms g where g."gymId" = gym) then
        return;
    end if;
    insert into public.stats ("gymId", "id") values (gym, 'counts') on conflict do nothing;
    perform 1 from public.stats s where s."gymId" = gym and s."id" = 'counts' for update;

    with inv as (
        select p.*,
               lower(coalesce(case when lower(p."type") = 'due' then p."oldType" else p."type" end, '')) as kind
          from public.payments p
         where p."gymId" = gym
    ),
    money as (
        select amount, at,
               extract(year from at)::int::text as y,
               extract(month from at)::int::text as m,
               section, plan_name
          from private.gym_receipts(gym)
    ),
    by_month as (
        select y, m, sum(amount) as amount from money group by y, m
    ),
    yearly as (
        select coalesce(jsonb_object_agg(y, jsonb_build_object('total', total, 'monthly', monthly)), '{}'::jsonb) as v
          from (select y, sum(amount) as total, jsonb_object_agg(m, amount) as monthly
                  from by_month group by y) t
    ),
    plan_sums as (
        select y, m, section, plan_name, sum(amount) as amount
          from money group by y, m, section, plan_name
    ),
    plan_month as (
        select y, m,
               jsonb_build_object(
                   'gym', coalesce(jsonb_object_agg(plan_name, amount) filter (where section = 'gym'), '{}'::jsonb),
                   'extras', coalesce(jsonb_object_agg(plan_name, amount) filter (where section = 'extras'), '{}'::jsonb)) as v
          from plan_sums group by y, m
    ),
    plan_year as (
        select y,
               jsonb_build_object(
                   'gym', coalesce(jsonb_object_agg(plan_name, amount) filter (where section = 'gym'), '{}'::jsonb),
                   'extras', coalesce(jsonb_object_agg(plan_name, amount) filter (where section = 'extras'), '{}'::jsonb)) as v
          from (select y, section, plan_name, sum(amount) as amount from plan_sums group by y, section, plan_name) t
         group by y
    ),
    by_plan as (
        select coalesce(jsonb_object_agg(py.y, py.v || jsonb_build_object('monthly',
                   (select jsonb_object_agg(pm.m, pm.v) from plan_month pm where pm.y = py.y))), '{}'::jsonb) as v
          from plan_year py
    ),
    admissions_yearly as (
        select coalesce(jsonb_object_agg(y, jsonb_build_object('monthly', monthly)), '{}'::jsonb) as v
          from (select y, jsonb_object_agg(m, n) as monthly
                  from (select extract(year from "date")::int::text as y, extract(month from "date")::int::text as m,
                               count(*) as n
                          from inv where kind = 'admission' and "date" is not null
                         group by 1, 2) a
                 group by y) t
    )
    select
        (select count(*) from inv) as invoices_total,
        (select coalesce(sum("remaining"), 0) from inv where "remaining" > 0) as due_amount,
        (select count(*) from inv where "remaining" > 0) as due_invoices,
        (select count(distinct "memberId") from inv where "remaining" > 0) as due_members,
        (select coalesce(sum("paid"), 0) from inv where "date"::date = today and "paid" > 0) as collection,
        (select count(*) from inv where "date"::date = today and "paid" > 0) as paid_count,
        (select count(*) from inv where "date"::date = today and kind = 'admission') as admissions_today,
        (select count(*) from inv where "date"::date = today and kind = 'renewal') as renewals_today,
        (select coalesce(sum(amount), 0) from money) as total_revenue,
        (select coalesce(sum(amount), 0) from money where date_trunc('month', at)::date = this_month) as this_month,
        (select coalesce(sum(amount), 0) from money where date_trunc('month', at)::date = last_month) as last_month,
        (select v from yearly) as yearly,
        (select v from by_plan) as by_plan,
        (select v from admissions_yearly) as admissions_yearly
    into r;

    update public.stats s set
        "invoices" = jsonb_build_object('total', r.invoices_total),
        "due" = jsonb_build_object('totalAmount', r.due_amount, 'invoices', r.due_invoices, 'members', r.due_members),
        "collection" = r.collection,
        "paidCount" = r.paid_count,
        "admissions" = jsonb_build_object('total', r.admissions_today, 'yearly', r.admissions_yearly),
        "renewals" = r.renewals_today,
        "totalRevenue" = r.total_revenue,
        "thisMonth" = jsonb_build_object('amount', r.this_month, 'month', to_char(this_month, 'YYYY-MM')),
        "lastMonth" = jsonb_build_object('amount', r.last_month, 'month', to_char(last_month, 'YYYY-MM')),
        "yearly" = r.yearly,
        "byPlan" = r.by_plan,
        "day" = today,
        "timezone" = tz,
        "updatedAt" = now()
     where s."gymId" = gym and s."id" = 'counts';
end
$$;

-- Statistics row "expiry": members per expiry window (end before tomorrow; 1-7, 8-10,
-- 11-15 and 16-30 days ahead), counting neither VIP, blocked nor marked-out members.
create function private.refresh_expiry(gym text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    tz text := private.gym_timezone(gym);
    today date := (now() at time zone tz)::date;
    t0 timestamp := today::timestamp;
    r record;
begin
    if not exists (select 1 from public.gyms g where g."gymId" = gym) then
        return;
    end if;
    insert into public.stats ("gymId", "id") values (gym, 'expiry') on conflict do nothing;
    perform 1 from public.stats s where s."gymId" = gym and s."id" = 'expiry' for update;

    select count(*) filter (where "endDate" < t0 + interval '1 day') as expired,
           count(*) filter (where "endDate" >= t0 + interval '1 day' and "endDate" < t0 + interval '8 days') as in7,
           count(*) filter (where "endDate" >= t0 + interval '8 days' and "endDate" < t0 + interval '11 days') as in10,
           count(*) filter (where "endDate" >= t0 + interval '11 days' and "endDate" < t0 + interval '16 days') as in15,
           count(*) filter (where "endDate" >= t0 + interval '16 days' and "endDate" < t0 + interval '31 days') as in30
      into r
      from public.members m
     where m."gymId" = gym and not m."vip" and not m."blocked" and not m."markedOut"
       and m."endDate" is not null;

    update public.stats s set
        "expired" = r.expired, "in7" = r.in7, "in10" = r.in10, "in15" = r.in15, "in30" = r.in30,
        "day" = today, "timezone" = tz, "updatedAt" = now()
     where s."gymId" = gym and s."id" = 'expiry';
end
$$;

-- Brings both rows of a gym to the current day (they carry day-bound figures).
create function private.refresh_stats_if_stale(gym text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
    tz text := private.gym_timezone(gym);
    today date := (now() at time zone tz)::date;
begin
    if not exists (select 1 from public.stats s where s."gymId" = gym and s."id" = 'counts'
                                                  and s."day" = today and s."timezone" = tz) then
        perform private.refresh_counts(gym);
    end if;
    if not exists (select 1 from public.stats s where s."gymId" = gym and s."id" = 'expiry'
                                                  and s."day" = today and s."timezone" = tz) then
        perform private.refresh_expiry(gym);
    end if;
end
$$;

-- Triggers on payments ------------------------------------------------------------------

create function private.payments_after_insert() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    g text;
begin
    insert into public.gym_notifications ("gymId", "memberId", "memberName", "type")
    select n."gymId", n."memberId", n."memberName", 'RENEWAL'
      from new_rows n where lower(coalesce(n."type", '')) = 'renewal';
    for g in select distinct n."gymId" from new_rows n order by 1 loop
        perform private.refresh_counts(g);
    end loop;
    return null;
end
$$;

create function private.payments_after_update() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    g text;
begin
    -- dues cleared: an invoice that still had something to pay has nothing left
    insert into public.gym_notifications ("gymId", "memberId", "memberName", "type")
    select n."gymId", n."memberId", n."memberName", 'DUE'
      from new_rows n join old_rows o on o."id" = n."id"
     where coalesce(o."remaining", 0) > 0 and coalesce(n."remaining", 0) <= 0;
    for g in select n."gymId" from new_rows n union select o."gymId" from old_rows o order by 1 loop
        perform private.refresh_counts(g);
    end loop;
    return null;
end
$$;

create function private.payments_after_delete() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    g text;
begin
    for g in select distinct o."gymId" from old_rows o order by 1 loop
        perform private.refresh_counts(g);
    end loop;
    return null;
end
$$;

create trigger payments_after_insert after insert on public.payments
    referencing new table as new_rows
    for each statement execute function private.payments_after_insert();
create trigger payments_after_update after update on public.payments
    referencing old table as old_rows new table as new_rows
    for each statement execute function private.payments_after_update();
create trigger payments_after_delete after delete on public.payments
    referencing old table as old_rows
    for each statement execute function private.payments_after_delete();

-- Triggers on members -------------------------------------------------------------------

-- The card holder's end of membership, in whole seconds since 1970; a VIP membership does
-- not end (the first second of 2100).
create function private.card_end(gym text, vip boolean, end_date timestamp) returns bigint
language sql stable security definer set search_path = ''
as $$
    select case when vip then 4102444800
                when end_date is null then null
                else extract(epoch from (end_date at time zone private.gym_timezone(gym)))::bigint end
$$;

create function private.members_after_insert() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    g text;
begin
    insert into public.gym_notifications ("gymId", "memberId", "memberName", "type")
    select n."gymId", n."id", n."name", 'ADMISSION' from new_rows n;
    insert into public.gym_members ("gym_id", "member_id", "name", "end_date")
    select n."gymId", n."id", n."name", private.card_end(n."gymId", n."vip", n."endDate") from new_rows n
        on conflict ("gym_id", "member_id")
        do update set "name" = excluded."name", "end_date" = excluded."end_date";
    for g in select distinct n."gymId" from new_rows n order by 1 loop
        perform private.refresh_expiry(g);
    end loop;
    return null;
end
$$;

create function private.members_after_update() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    g text;
begin
    -- card holders follow the member's name and end date; a member whose key changed
    -- leaves the card-holder row of the old key (the id change function moves it first)
    insert into public.gym_members ("gym_id", "member_id", "name", "end_date")
    select n."gymId", n."id", n."name", private.card_end(n."gymId", n."vip", n."endDate") from new_rows n
        on conflict ("gym_id", "member_id")
        do update set "name" = excluded."name", "end_date" = excluded."end_date";
    delete from public.gym_members c
     using old_rows o
     where c."gym_id" = o."gymId" and c."member_id" = o."id"
       and not exists (select 1 from new_rows n where n."gymId" = o."gymId" and n."id" = o."id");
    for g in select n."gymId" from new_rows n union select o."gymId" from old_rows o order by 1 loop
        perform private.refresh_expiry(g);
    end loop;
    return null;
end
$$;

create function private.members_after_delete() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    g text;
begin
    insert into public.gym_notifications ("gymId", "memberId", "memberName", "type")
    select o."gymId", o."id", o."name", 'DELETED' from old_rows o
     where exists (select 1 from public.gyms gy where gy."gymId" = o."gymId");
    delete from public.gym_members c using old_rows o
     where c."gym_id" = o."gymId" and c."member_id" = o."id";
    for g in select distinct o."gymId" from old_rows o order by 1 loop
        perform private.refresh_expiry(g);
    end loop;
    return null;
end
$$;

create trigger members_after_insert after insert on public.members
    referencing new table as new_rows
    for each statement execute function private.members_after_insert();
create trigger members_after_update after update on public.members
    referencing old table as old_rows new table as new_rows
    for each statement execute function private.members_after_update();
create trigger members_after_delete after delete on public.members
    referencing old table as old_rows
    for each statement execute function private.members_after_delete();

-- A new gym starts with both statistics rows.
create function private.gyms_after_insert() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    perform private.refresh_counts(new."gymId");
    perform private.refresh_expiry(new."gymId");
    return null;
end
$$;
create trigger gyms_after_insert after insert on public.gyms
    for each row execute function private.gyms_after_insert();

revoke execute on all functions in schema private from public;
