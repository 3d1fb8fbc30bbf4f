-- The write path planned once per connection.
--
-- A payment runs the caller's access checks a dozen times (row policies of the invoice, the
-- write key and the log row; the checks of the call itself), the statistics trigger and the
-- invoice's update. Written in plain SQL with settings of their own, the access helpers were
-- parsed and planned again on every call; the update was put together as text on every call;
-- the statistics trigger worked out the invoices' receipts once for the revenue by month and
-- again for the revenue by day. Here the same rules, written so that PL/pgSQL keeps their
-- plans for the life of the connection:
--
-- 1. The caller helpers of 002_access and 007_gym_reads in PL/pgSQL, each the same query.
-- 2. private.add_invoices as one statement over the receipts worked out once.
-- 3. private.update_invoice_over_seen as one fixed update of every column of the invoice, each
--    taking the change's value when the change names it and keeping its own otherwise; a change
--    naming a column that update does not know (one added later) goes the old way.
-- 4. The small helpers every keyed write and every statistics write calls: the writer of a key
--    and the trigger condition of pending keys as plain expressions the planner takes into the
--    query that calls them (every name in them qualified); the gym's zone and the payment and
--    invoice-edit calls in PL/pgSQL. (The member's phone stays plain SQL: a member's reads call
--    it once per member row, where a plain SQL call is the cheaper.)
-- 5. The row triggers of keyed tables pass their table's name as text of the database's own
--    collation. Passed as the trigger's name (of collation "C"), it made the whole call compare
--    in "C", so the key's look-up could not use the key index and read every key ever recorded
--    (the table grows with every keyed write), and the caller's access check read every staff
--    row. Equality is the same in both collations: only the way to the row changes.
-- 6. The statistics of an invoice or member change, the row "counts" and the invoice's update
--    keep one plan whatever the values: left to choose, the planner judged a plan made once
--    dearer than plans made for each call's values (the rows come as arrays it cannot size) and
--    planned them again on every call, which cost more than running them.

-- 1. ---------------------------------------------------------------------------------------

create or replace function private.caller_email() returns text
language plpgsql stable security definer set search_path = ''
as $$
begin
    return (select lower(u.email)
              from auth.users u
             where u.id = auth.uid()
               and u.email_confirmed_at is not null);
end
$$;

create or replace function private.is_owner(gym text) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
begin
    return exists (select 1 from public.gyms g
                    where g."gymId" = gym and g."ownerUid" = auth.uid()::text);
end
$$;

create or replace function private.staff_role(gym text) returns text
language plpgsql stable security definer set search_path = ''
as $$
begin
    return (with mine as (
                select lower(coalesce(s."role", '')) as role, lower(coalesce(s."staffType", '')) as kind
                  from public.staff s
                 where s."gymId" = gym
                   and lower(s."email") = private.caller_email()
            )
            select case
                     when bool_or(role = 'reception' or (role <> 'trainer' and kind = 'admin_like')) then 'reception'
                     when bool_or(role = 'trainer' or kind = 'trainer') then 'trainer'
                   end
              from mine);
end
$$;

create or replace function private.can_manage(gym text) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
begin
    return private.is_owner(gym) or coalesce(private.staff_role(gym) = 'reception', false);
end
$$;

create or replace function private.can_read(gym text) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
begin
    return private.is_owner(gym) or private.staff_role(gym) is not null;
end
$$;

create or replace function private.is_trainer(gym text) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
begin
    return not private.can_manage(gym) and coalesce(private.staff_role(gym) = 'trainer', false);
end
$$;

create or replace function private.readable_gyms() returns text[]
language plpgsql stable security definer set search_path = ''
as $$
begin
    return (select coalesce(array_agg(distinct x.gym), '{}')
              from (
                select g."gymId" as gym from public.gyms g where g."ownerUid" = auth.uid()::text
                union all
                select s."gymId"
                  from public.staff s
                 where lower(s."email") = private.caller_email()
                   and (lower(coalesce(s."role", '')) in ('reception', 'trainer')
                        or lower(coalesce(s."staffType", '')) in ('admin_like', 'trainer'))
              ) x);
end
$$;

create or replace function private.manageable_gyms() returns text[]
language plpgsql stable security definer set search_path = ''
as $$
begin
    return (select coalesce(array_agg(distinct x.gym), '{}')
              from (
                select g."gymId" as gym from public.gyms g where g."ownerUid" = auth.uid()::text
                union all
                select s."gymId"
                  from public.staff s
                 where lower(s."email") = private.caller_email()
                   and (lower(coalesce(s."role", '')) = 'reception'
                        or (lower(coalesce(s."role", '')) <> 'trainer'
                            and lower(coalesce(s."staffType", '')) = 'admin_like'))
              ) x);
end
$$;

-- 2. ---------------------------------------------------------------------------------------

-- Adds the invoices "news" and takes away the invoices "olds" (both of one gym) to the
-- gym's sums. The caller holds the lock of the gym's row "counts". The buckets a statement
-- emptied are removed after it, by the statements that see its changes.
create or replace function private.add_invoices(gym text, olds public.payments[], news public.payments[]) returns void
language plpgsql security definer set search_path = ''
as $$
begin
    with d as materialized (
        select -1 as sign, o as p from unnest(olds) o
        union all
        select 1, n from unnest(news) n
    ),
    r as materialized (
        select d.sign, x.section, x.plan_name, x.amount, x.at
          from d cross join lateral private.receipts_of(
                   private.invoice_kind((d.p)."type", (d.p)."oldType"), (d.p)."paymentsHistory", (d.p)."paid",
                   (d.p)."date", (d.p)."time", (d.p)."updatedAt", (d.p)."plan", (d.p)."extraPlan",
                   (d.p)."extraSession") x
    ),
    revenue as (
        insert into private.gym_revenue as t (gym_id, y, m, section, plan_name, amount, n)
        select gym, extract(year from r.at)::int, extract(month from r.at)::int, r.section, r.plan_name,
               sum(r.sign * r.amount), sum(r.sign)
          from r
         group by 2, 3, 4, 5
        having sum(r.sign) <> 0 or sum(r.sign * r.amount) <> 0
            on conflict (gym_id, y, m, section, plan_name)
            do update set amount = t.amount + excluded.amount, n = t.n + excluded.n
    ),
    days as (
        insert into private.gym_revenue_days as t (gym_id, day, amount, n)
        select gym, r.at::date, sum(r.sign * r.amount), sum(r.sign)
          from r
         group by 2
        having sum(r.sign) <> 0 or sum(r.sign * r.amount) <> 0
            on conflict (gym_id, day) do update set amount = t.amount + excluded.amount, n = t.n + excluded.n
    ),
    admissions as (
        insert into private.gym_admissions as t (gym_id, y, m, n)
        select gym, extract(year from (d.p)."date")::int, extract(month from (d.p)."date")::int, sum(d.sign)
          from d
         where private.invoice_kind((d.p)."type", (d.p)."oldType") = 'admission' and (d.p)."date" is not null
         group by 2, 3
        having sum(d.sign) <> 0
            on conflict (gym_id, y, m) do update set n = t.n + excluded.n
    ),
    -- members with dues: a member counts while at least one of his invoices has some left
    changed as (
        select (d.p)."memberId" as member_id, sum(d.sign) as k
          from d
         where (d.p)."remaining" > 0
         group by 1
        having sum(d.sign) <> 0
    ),
    up as (
        insert into private.gym_dues as t (gym_id, member_id, invoices)
        select gym, c.member_id, c.k from changed c
            on conflict (gym_id, member_id) do update set invoices = t.invoices + excluded.invoices
        returning t.member_id, t.invoices
    )
    update private.gym_totals t set
        invoices = t.invoices + x.invoices,
        due_amount = t.due_amount + x.due_amount,
        due_invoices = t.due_invoices + x.due_invoices,
        due_members = t.due_members
            + (select coalesce(sum(case when up.invoices > 0 and up.invoices - c.k <= 0 then 1
                                        when up.invoices <= 0 and up.invoices - c.k > 0 then -1
                                        else 0 end), 0)
                 from up join changed c using (member_id))
      from (select coalesce(sum(d.sign), 0) as invoices,
                   coalesce(sum(d.sign * (d.p)."remaining") filter (where (d.p)."remaining" > 0), 0) as due_amount,
                   coalesce(sum(d.sign) filter (where (d.p)."remaining" > 0), 0) as due_invoices
              from d) x
     where t.gym_id = gym;

    delete from private.gym_revenue t where t.gym_id = gym and t.n = 0;
    delete from private.gym_revenue_days t where t.gym_id = gym and t.n = 0;
    delete from private.gym_admissions t where t.gym_id = gym and t.n = 0;
    delete from private.gym_dues t where t.gym_id = gym and t.invoices = 0;
end
$$;

-- 3. ---------------------------------------------------------------------------------------

-- The update is written out here from the invoice's columns as they stand now (a column
-- added by a later migration is still written, by the old way, until this is run again).
do $make$
declare
    known text[];
    assignments text;
begin
    select array_agg(a.attname::text order by a.attnum),
           string_agg(format('%1$I = case when changes ? %2$L then c.%1$I else p.%1$I end', a.attname,
                             a.attname), ', ' order by a.attnum)
      into known, assignments
      from pg_catalog.pg_attribute a
     where a.attrelid = 'public.payments'::regclass and a.attnum > 0 and not a.attisdropped
       and a.attgenerated = '' and a.attname not in ('id', 'gymId', 'rowVersion');

    execute format($f$
create or replace function private.update_invoice_over_seen(gym text, invoice_id text, seen_version bigint,
                                                            changes jsonb) returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    known constant text[] := %1$L;
    columns text;
    saved jsonb;
begin
    if changes ?| known and changes - known = '{}'::jsonb then
        update public.payments as p set %2$s
          from jsonb_populate_record(null::public.payments, changes) as c
         where p."gymId" = gym and p."id" = invoice_id and p."rowVersion" = seen_version
        returning to_jsonb(p.*) into saved;
        return saved;
    end if;

    select string_agg(quote_ident(a.attname), ', ' order by a.attnum) into columns
      from pg_catalog.pg_attribute a
     where a.attrelid = 'public.payments'::regclass and a.attnum > 0 and not a.attisdropped
       and a.attname not in ('id', 'gymId', 'rowVersion') and changes ? a.attname;
    if columns is null then
        raise exception 'The change names no column of the invoice' using errcode = '22023';
    end if;
    execute format('update public.payments as p set (%%1$s) = (select %%1$s from '
                   'jsonb_populate_record(null::public.payments, $1)) '
                   'where p."gymId" = $2 and p."id" = $3 and p."rowVersion" = $4 '
                   'returning to_jsonb(p.*)', columns)
       using changes, gym, invoice_id, seen_version into saved;
    return saved;
end
$$;
$f$, known, assignments);
end
$make$;

-- 4. ---------------------------------------------------------------------------------------

create or replace function private.key_writer() returns uuid
language sql stable
as $$
    select coalesce(auth.uid(), '00000000-0000-0000-0000-000000000000'::uuid)
$$;

create or replace function private.keys_pending() returns boolean
language sql stable
as $$
    select coalesce(pg_catalog.current_setting('karvello.pending_write_keys', true), '') operator(pg_catalog.<>) ''
$$;

create or replace function private.gym_timezone(gym text) returns text
language plpgsql stable security definer set search_path = ''
as $$
begin
    return coalesce((select c.timezone from private.gym_clock c where c.gym_id = gym),
                    (select c.value from private.config c where c.key = 'default_timezone'),
                    'UTC');
end
$$;

create or replace function public.record_payment(target_gym_id text, invoice_id text, seen_version bigint,
                                                 payment jsonb, log jsonb default null)
returns jsonb
language plpgsql security invoker set search_path = ''
as $$
begin
    return private.invoice_change(target_gym_id, invoice_id, seen_version, payment, null, log);
end
$$;

create or replace function public.save_invoice_edit(target_gym_id text, invoice_id text, seen_version bigint,
                                                    changes jsonb, member_period jsonb default null,
                                                    log jsonb default null)
returns jsonb
language plpgsql security invoker set search_path = ''
as $$
begin
    return private.invoice_change(target_gym_id, invoice_id, seen_version, changes, member_period, log);
end
$$;

-- 5. ---------------------------------------------------------------------------------------

create or replace function private.keyed_write() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    k text := new."writeKey";
    tbl text := tg_table_name;
    fields jsonb;
    pending jsonb;
begin
    if k is null then
        return new;
    end if;
    fields := to_jsonb(new);
    perform private.refuse_known_key(fields ->> coalesce(tg_argv[0], 'gymId'), k, tbl);
    pending := coalesce(nullif(current_setting('karvello.pending_write_keys', true), ''), '{}')::jsonb;
    perform set_config('karvello.pending_write_keys',
                       (pending || jsonb_build_object(
                           jsonb_build_array(tbl, fields ->> coalesce(tg_argv[0], 'gymId'),
                                             fields ->> coalesce(tg_argv[1], 'id'))::text, k))::text,
                       true);
    new."writeKey" := null;
    return new;
end
$$;

create or replace function private.keyed_write_stored() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    tbl text := tg_table_name;
    fields jsonb := to_jsonb(new);
    gym text := fields ->> coalesce(tg_argv[0], 'gymId');
    row_id text := fields ->> coalesce(tg_argv[1], 'id');
    slot text := jsonb_build_array(tbl, gym, row_id)::text;
    pending jsonb := coalesce(nullif(current_setting('karvello.pending_write_keys', true), ''), '{}')::jsonb;
    k text := pending ->> slot;
begin
    if k is null then
        return null;
    end if;
    pending := pending - slot;
    perform set_config('karvello.pending_write_keys',
                       case when pending = '{}'::jsonb then '' else pending::text end, true);
    perform private.record_write_key(gym, k, tbl, row_id);
    return null;
end
$$;

-- 6. ---------------------------------------------------------------------------------------

alter function private.apply_invoice_changes(public.payments[], public.payments[])
    set plan_cache_mode = force_generic_plan;
alter function private.add_invoices(text, public.payments[], public.payments[])
    set plan_cache_mode = force_generic_plan;
alter function private.apply_member_changes(public.members[], public.members[])
    set plan_cache_mode = force_generic_plan;
alter function private.write_counts(text) set plan_cache_mode = force_generic_plan;
alter function private.update_invoice_over_seen(text, text, bigint, jsonb) set plan_cache_mode = force_generic_plan;
