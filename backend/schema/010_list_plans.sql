-- Query plans of the lists: access checks taken once per statement, and indexes in the
-- orders and filters the application's lists ask for.

-- Access checks once per statement -----------------------------------------------------
-- A policy that calls private.can_manage("gymId") runs that function's queries for every
-- row it looks at. The caller's gyms do not change within a statement, so each check
-- becomes a comparison with a set taken once: "gymId" = any ((select private.manageable_gyms())),
-- and auth.uid() / private.caller_email() are read once through a scalar sub-select.
-- The meaning of every policy stays as it is (see 002_access):
--   can_read(g)         g among readable_gyms()    (owner, reception, trainer)
--   can_manage(g)       g among manageable_gyms()  (owner, reception)
--   is_owner(g)         g among owned_gyms()
--   is_trainer(g)       readable and not manageable
--   is_member(g, m)     (g, m) among member_keys() (member rows with the caller's phone)
--   is_member_of_gym(g) g among the gyms of member_keys()
-- The policies are rewritten from their stored form, so that whatever an earlier migration
-- made of them is kept.

create function private.owned_gyms() returns text[]
language sql stable security definer set search_path = ''
as $$
    select coalesce(array_agg(g."gymId"), '{}') from public.gyms g where g."ownerUid" = auth.uid()::text
$$;

create function private.member_keys() returns table (gym text, member text)
language sql stable security definer set search_path = ''
as $$
    select m."gymId", m."id"
      from public.members m
     where regexp_replace(m."phone", '\D', '', 'g') = private.member_phone()
$$;

create function private.member_gyms() returns text[]
language sql stable security definer set search_path = ''
as $$
    select coalesce(array_agg(distinct k.gym), '{}') from private.member_keys() k
$$;

revoke execute on function private.owned_gyms(), private.member_keys(), private.member_gyms() from public;
grant execute on function private.owned_gyms(), private.member_keys(), private.member_gyms()
    to authenticated, service_role;

-- The rewrite of one stored policy expression.
create function pg_temp.once_per_statement(expr text) returns text
language plpgsql immutable
as $$
declare
    arg constant text := '((?:[^(),]|\([^()]*\))+)';  -- a column, or a call with simple arguments
begin
    if expr is null then
        return null;
    end if;
    -- a check under NOT would turn a null comparison into a different answer
    if expr ~ 'NOT\s*\(*\s*private\.(can_read|can_manage|is_owner|is_trainer|is_member)' then
        raise exception 'policy expression negates an access helper: %', expr;
    end if;
    expr := regexp_replace(expr, 'private\.is_trainer\(' || arg || '\)',
        '((\1 = ANY ((SELECT private.readable_gyms())::text[])) AND NOT (\1 = ANY ((SELECT private.manageable_gyms())::text[])))', 'g');
    expr := regexp_replace(expr, 'private\.can_read\(' || arg || '\)',
        '(\1 = ANY ((SELECT private.readable_gyms())::text[]))', 'g');
    expr := regexp_replace(expr, 'private\.can_manage\(' || arg || '\)',
        '(\1 = ANY ((SELECT private.manageable_gyms())::text[]))', 'g');
    expr := regexp_replace(expr, 'private\.is_owner\(' || arg || '\)',
        '(\1 = ANY ((SELECT private.owned_gyms())::text[]))', 'g');
    expr := regexp_replace(expr, 'private\.is_member\(' || arg || ',\s*' || arg || '\)',
        '((\1, \2) IN (SELECT k.gym, k.member FROM private.member_keys() k))', 'g');
    expr := regexp_replace(expr, 'private\.is_member_of_gym\(' || arg || '\)',
        '(\1 = ANY ((SELECT private.member_gyms())::text[]))', 'g');
    expr := regexp_replace(expr, '(?<!SELECT )auth\.uid\(\)', '(SELECT auth.uid())', 'g');
    expr := regexp_replace(expr, '(?<!SELECT )private\.caller_email\(\)', '(SELECT private.caller_email())', 'g');
    return expr;
end
$$;

do $$
declare
    p record;
    q text;
    c text;
    stmt text;
begin
    for p in select * from pg_policies where schemaname = 'public' order by tablename, policyname loop
        q := pg_temp.once_per_statement(p.qual);
        c := pg_temp.once_per_statement(p.with_check);
        if q is not distinct from p.qual and c is not distinct from p.with_check then
            continue;
        end if;
        stmt := format('alter policy %I on %I.%I', p.policyname, p.schemaname, p.tablename);
        if q is not null then
            stmt := stmt || format(' using (%s)', q);
        end if;
        if c is not null then
            stmt := stmt || format(' with check (%s)', c);
        end if;
        execute stmt;
    end loop;
end
$$;

drop function pg_temp.once_per_statement(text);

-- Indexes of the lists ------------------------------------------------------------------
-- Pages read the first 25 rows of an order with nulls last; an index in that very order
-- lets the page stop after 25 rows instead of sorting the whole gym.

-- members: by name both ways, by start date both ways (asc nulls last is the default order)
create index members_gym_name_desc_idx on public.members ("gymId", "nameLower" desc nulls last);
create index members_gym_start_idx on public.members ("gymId", "startDate");
create index members_gym_start_desc_idx on public.members ("gymId", "startDate" desc nulls last);
-- the expiry lists: members who count in the windows, by end date both ways
create index members_gym_expiry_idx on public.members ("gymId", "endDate")
    where not "vip" and not "blocked" and not "markedOut";
create index members_gym_expiry_desc_idx on public.members ("gymId", "endDate" desc nulls last)
    where not "vip" and not "blocked" and not "markedOut";

-- invoices: newest first with nulls last, for the gym, its dues and one member; the gym's
-- invoices by key for reading a whole gym page by page
drop index if exists public.payments_gym_date_idx;
create index payments_gym_date_idx on public.payments ("gymId", "date" desc nulls last);
create index payments_gym_due_date_idx on public.payments ("gymId", "date" desc nulls last) where "remaining" > 0;
drop index if exists public.payments_gym_member_idx;
create index payments_gym_member_date_idx on public.payments ("gymId", "memberId", "date" desc nulls last);
create index payments_gym_id_idx on public.payments ("gymId", "id");
