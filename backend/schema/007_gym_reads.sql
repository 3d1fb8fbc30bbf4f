-- Reading a whole gym: the select policies of the tables a gym load reads take the
-- caller's gyms once per statement, not once per row. The rules are those of 002_access:
--   readable gyms   = owned gyms + gyms where a staff row with the caller's confirmed
--                     e-mail gives the role reception or trainer (private.can_read);
--   manageable gyms = owned gyms + gyms where such a row gives reception (private.can_manage).
-- A policy that calls private.can_read("gymId") runs its queries for every row it looks
-- at, so a gym of 20,000 invoices cost seconds per page; "gymId" = any((select ...)::text[]) is
-- evaluated once per statement.

create function private.readable_gyms() returns text[]
language sql stable security definer set search_path = ''
as $$
    select coalesce(array_agg(distinct x.gym), '{}')
      from (
        select g."gymId" as gym from public.gyms g where g."ownerUid" = auth.uid()::text
        union all
        select s."gymId"
          from public.staff s
         where lower(s."email") = private.caller_email()
           and (lower(coalesce(s."role", '')) in ('reception', 'trainer')
                or lower(coalesce(s."staffType", '')) in ('admin_like', 'trainer'))
      ) x
$$;

create function private.manageable_gyms() returns text[]
language sql stable security definer set search_path = ''
as $$
    select coalesce(array_agg(distinct x.gym), '{}')
      from (
        select g."gymId" as gym from public.gyms g where g."ownerUid" = auth.uid()::text
        union all
        select s."gymId"
          from public.staff s
         where lower(s."email") = private.caller_email()
           and (lower(coalesce(s."role", '')) = 'reception'
                or (lower(coalesce(s."role", '')) <> 'trainer' and lower(coalesce(s."staffType", '')) = 'admin_like'))
      ) x
$$;

revoke execute on function private.readable_gyms(), private.manageable_gyms() from public;
grant execute on function private.readable_gyms(), private.manageable_gyms() to authenticated, service_role;

drop policy if exists members_select on public.members;
create policy members_select on public.members for select to authenticated
    using ("gymId" = any ((select private.readable_gyms())::text[]) or private.is_member("gymId", "id"));

drop policy if exists payments_select on public.payments;
create policy payments_select on public.payments for select to authenticated
    using ("gymId" = any ((select private.readable_gyms())::text[]) or private.is_member("gymId", "memberId"));

drop policy if exists batches_select on public.batches;
create policy batches_select on public.batches for select to authenticated
    using ("gymId" = any ((select private.readable_gyms())::text[]));

drop policy if exists categories_select on public.categories;
create policy categories_select on public.categories for select to authenticated
    using ("gymId" = any ((select private.readable_gyms())::text[]));

drop policy if exists enquiries_select on public.enquiries;
create policy enquiries_select on public.enquiries for select to authenticated
    using ("gymId" = any ((select private.manageable_gyms())::text[]));

drop policy if exists settings_select on public.settings;
create policy settings_select on public.settings for select to authenticated
    using ("gymId" = any ((select private.readable_gyms())::text[])
           or ("id" = 'receipt' and private.is_member_of_gym("gymId")));

drop policy if exists stats_select on public.stats;
create policy stats_select on public.stats for select to authenticated
    using ("gymId" = any ((select private.readable_gyms())::text[]));

drop policy if exists attendance_select on public.attendance;
create policy attendance_select on public.attendance for select to authenticated
    using ("gymId" = any ((select private.readable_gyms())::text[]) or private.is_member("gymId", "memberId"));
