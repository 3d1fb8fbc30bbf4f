-- Who may see and change what: caller helpers and row-level policies.
--
-- The helpers live in schema "private", which the API does not expose. They run as their
-- owner (security definer, empty search path) so that policies can look at gyms, staff and
-- member rows without recursing into those tables' own policies. Identity comes only from
-- the signed-in account: its id (auth.uid()) and its confirmed e-mail address in the auth
-- service, never from user metadata or from rows the client writes about itself.

create schema if not exists private;
revoke all on schema private from public;
grant usage on schema private to authenticated, service_role;

-- Settings of the backend itself (not of a gym).
create table private.config (
    key   text primary key,
    value text not null
);
revoke all on private.config from public, anon, authenticated;

-- Sign-in accounts the backend made for members: one per phone number, kept as its digits
-- (a member of several gyms signs in once and picks the gym).
create table private.member_logins (
    user_id uuid primary key,
    phone   text not null unique
);
revoke all on private.member_logins from public, anon, authenticated;

-- The time zone a gym's dashboards run in, as they last reported it; "today" in the derived
-- statistics is taken there.
create table private.gym_clock (
    gym_id   text primary key references public.gyms ("gymId") on delete cascade,
    timezone text not null
);
revoke all on private.gym_clock from public, anon, authenticated;

-- Caller helpers --------------------------------------------------------------------------

-- The caller's e-mail address, lower case, when the auth service has confirmed it.
create function private.caller_email() returns text
language sql stable security definer set search_path = ''
as $$
    select lower(u.email)
      from auth.users u
     where u.id = auth.uid()
       and u.email_confirmed_at is not null
$$;

create function private.is_owner(gym text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select exists (select 1 from public.gyms g
                    where g."gymId" = gym and g."ownerUid" = auth.uid()::text)
$$;

-- The caller's staff role in the gym: 'reception', 'trainer' or null. A staff row is the
-- caller's when its e-mail equals the account's confirmed e-mail (case-insensitively).
create function private.staff_role(gym text) returns text
language sql stable security definer set search_path = ''
as $$
    with mine as (
        select lower(coalesce(s."role", '')) as role, lower(coalesce(s."staffType", '')) as kind
          from public.staff s
         where s."gymId" = gym
           and lower(s."email") = private.caller_email()
    )
    select case
             when bool_or(role = 'reception' or (role <> 'trainer' and kind = 'admin_like')) then 'reception'
             when bool_or(role = 'trainer' or kind = 'trainer') then 'trainer'
           end
      from mine
$$;

-- Owner or reception: the gym's business and access rows.
create function private.can_manage(gym text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select private.is_owner(gym) or coalesce(private.staff_role(gym) = 'reception', false)
$$;

-- Owner, reception or trainer: the gym's working data.
create function private.can_read(gym text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select private.is_owner(gym) or private.staff_role(gym) is not null
$$;

create function private.is_trainer(gym text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select not private.can_manage(gym) and coalesce(private.staff_role(gym) = 'trainer', false)
$$;

-- The phone number whose member account the caller signed in with (null for other accounts).
create function private.member_phone() returns text
language sql stable security definer set search_path = ''
as $$
    select l.phone from private.member_logins l where l.user_id = auth.uid()
$$;

-- The caller is the member (gym, member id).
create function private.is_member(gym text, member text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select exists (select 1 from public.members m
                    where m."gymId" = gym and m."id" = member
                      and regexp_replace(m."phone", '\D', '', 'g') = private.member_phone())
$$;

-- The caller is a member of the gym.
create function private.is_member_of_gym(gym text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select exists (select 1 from public.members m
                    where m."gymId" = gym
                      and regexp_replace(m."phone", '\D', '', 'g') = private.member_phone())
$$;

revoke execute on all functions in schema private from public;
grant execute on function private.caller_email(), private.is_owner(text), private.staff_role(text),
    private.can_manage(text), private.can_read(text), private.is_trainer(text),
    private.member_phone(), private.is_member(text, text), private.is_member_of_gym(text)
    to authenticated, service_role;

-- Row-level security on every table -------------------------------------------------------

do $$
declare
    t text;
begin
    foreach t in array array['gyms', 'users', 'staff', 'trainers', 'members', 'payments',
                             'batches', 'categories', 'enquiries', 'settings', 'stats', 'logs',
                             'gym_notifications', 'quembra_devices', 'device_commands',
                             'gym_members', 'attendance']
    loop
        execute format('alter table public.%I enable row level security', t);
    end loop;
end
$$;

-- gyms: the owner's own; staff and members see the gym they belong to (its name). The
-- owner test reads the row itself, so that an insert can return the row it made.
create policy gyms_select on public.gyms for select to authenticated
    using ("ownerUid" = auth.uid()::text or private.can_read("gymId") or private.is_member_of_gym("gymId"));
create policy gyms_insert on public.gyms for insert to authenticated
    with check ("ownerUid" = auth.uid()::text);
create policy gyms_update on public.gyms for update to authenticated
    using ("ownerUid" = auth.uid()::text)
    with check ("ownerUid" = auth.uid()::text);

-- users: each account its own row.
create policy users_select on public.users for select to authenticated
    using ("id" = auth.uid()::text);
create policy users_insert on public.users for insert to authenticated
    with check ("id" = auth.uid()::text);
create policy users_update on public.users for update to authenticated
    using ("id" = auth.uid()::text)
    with check ("id" = auth.uid()::text);

-- staff: the owner keeps the list; a staff member sees only the row naming his e-mail.
create policy staff_select on public.staff for select to authenticated
    using (private.is_owner("gymId") or lower("email") = private.caller_email());
create policy staff_insert on public.staff for insert to authenticated
    with check (private.is_owner("gymId"));
create policy staff_update on public.staff for update to authenticated
    using (private.is_owner("gymId"))
    with check (private.is_owner("gymId"));
create policy staff_delete on public.staff for delete to authenticated
    using (private.is_owner("gymId"));

create policy trainers_select on public.trainers for select to authenticated
    using (private.is_owner("gymId"));

-- members: staff read the gym's members; a member reads his own row. Owner and reception
-- write; a trainer adds members, and of an existing member changes only the workout plan
-- (enforced by members_trainer_guard below).
create policy members_select on public.members for select to authenticated
    using (private.can_read("gymId") or private.is_member("gymId", "id"));
create policy members_insert on public.members for insert to authenticated
    with check (private.can_read("gymId"));
create policy members_update on public.members for update to authenticated
    using (private.can_read("gymId"))
    with check (private.can_read("gymId"));
create policy members_delete on public.members for delete to authenticated
    using (private.can_manage("gymId"));

-- payments: a trainer may add the admission invoice of the member he adds.
create policy payments_select on public.payments for select to authenticated
    using (private.can_read("gymId") or private.is_member("gymId", "memberId"));
create policy payments_insert on public.payments for insert to authenticated
    with check (private.can_manage("gymId")
                or (private.is_trainer("gymId") and lower(coalesce("type", '')) = 'admission'));
create policy payments_update on public.payments for update to authenticated
    using (private.can_manage("gymId"))
    with check (private.can_manage("gymId"));
create policy payments_delete on public.payments for delete to authenticated
    using (private.can_manage("gymId"));

create policy batches_select on public.batches for select to authenticated
    using (private.can_read("gymId"));
create policy batches_insert on public.batches for insert to authenticated
    with check (private.can_manage("gymId"));
create policy batches_update on public.batches for update to authenticated
    using (private.can_manage("gymId")) with check (private.can_manage("gymId"));
create policy batches_delete on public.batches for delete to authenticated
    using (private.can_manage("gymId"));

create policy categories_select on public.categories for select to authenticated
    using (private.can_read("gymId"));
create policy categories_insert on public.categories for insert to authenticated
    with check (private.can_manage("gymId"));
create policy categories_update on public.categories for update to authenticated
    using (private.can_manage("gymId")) with check (private.can_manage("gymId"));
create policy categories_delete on public.categories for delete to authenticated
    using (private.can_manage("gymId"));

create policy enquiries_select on public.enquiries for select to authenticated
    using (private.can_manage("gymId"));
create policy enquiries_insert on public.enquiries for insert to authenticated
    with check (private.can_manage("gymId"));
create policy enquiries_update on public.enquiries for update to authenticated
    using (private.can_manage("gymId")) with check (private.can_manage("gymId"));
create policy enquiries_delete on public.enquiries for delete to authenticated
    using (private.can_manage("gymId"));

-- settings: staff read both rows, a member only the receipt row. The owner and reception
-- write; only the owner changes the trainer rights (settings_trainer_rights_guard).
create policy settings_select on public.settings for select to authenticated
    using (private.can_read("gymId")
           or ("id" = 'receipt' and private.is_member_of_gym("gymId")));
create policy settings_insert on public.settings for insert to authenticated
    with check (private.can_manage("gymId"));
create policy settings_update on public.settings for update to authenticated
    using (private.can_manage("gymId")) with check (private.can_manage("gymId"));

create policy stats_select on public.stats for select to authenticated
    using (private.can_read("gymId"));

create policy logs_select on public.logs for select to authenticated
    using (private.can_manage("gymId"));
create policy logs_insert on public.logs for insert to authenticated
    with check (private.can_read("gymId"));

create policy gym_notifications_select on public.gym_notifications for select to authenticated
    using (private.can_read("gymId"));
create policy gym_notifications_delete on public.gym_notifications for delete to authenticated
    using (private.can_manage("gymId"));

-- Gateways: the owner and reception approve, name and remove them; a trainer looks one up
-- to scan a card.
create policy quembra_devices_select on public.quembra_devices for select to authenticated
    using (private.can_read("gymId"));
create policy quembra_devices_update on public.quembra_devices for update to authenticated
    using (private.can_manage("gymId")) with check (private.can_manage("gymId"));
create policy quembra_devices_delete on public.quembra_devices for delete to authenticated
    using (private.can_manage("gymId"));

create policy device_commands_select on public.device_commands for select to authenticated
    using (private.can_read("gym_id"));
create policy device_commands_insert on public.device_commands for insert to authenticated
    with check (private.can_read("gym_id"));
create policy device_commands_update on public.device_commands for update to authenticated
    using (private.can_read("gym_id")) with check (private.can_read("gym_id"));

create policy gym_members_select on public.gym_members for select to authenticated
    using (private.can_read("gym_id"));
create policy gym_members_update on public.gym_members for update to authenticated
    using (private.can_read("gym_id")) with check (private.can_read("gym_id"));

create policy attendance_select on public.attendance for select to authenticated
    using (private.can_read("gymId") or private.is_member("gymId", "memberId"));
create policy attendance_delete on public.attendance for delete to authenticated
    using (private.can_manage("gymId"));

-- Column guards ---------------------------------------------------------------------------

-- A trainer changes nothing of an existing member but the workout plan (and may give a
-- photo to a member who has none, the last step of adding one).
create function private.members_trainer_guard() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if auth.uid() is null or private.can_manage(old."gymId") then
        return new;
    end if;
    if (to_jsonb(new) - 'workoutPlan' - 'avatarUrl') is distinct from (to_jsonb(old) - 'workoutPlan' - 'avatarUrl')
       or (old."avatarUrl" is not null and new."avatarUrl" is distinct from old."avatarUrl") then
        raise exception 'A trainer may change only the workout plan of a member'
            using errcode = '42501';
    end if;
    return new;
end
$$;
create trigger members_trainer_guard before update on public.members
    for each row execute function private.members_trainer_guard();

-- The trainer rights in the settings row "app" are the owner's alone.
create function private.settings_trainer_rights_guard() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if auth.uid() is null or private.is_owner(new."gymId") then
        return new;
    end if;
    if tg_op = 'INSERT' then
        if coalesce(new."trainerCanSeePersonalInfo", false) or coalesce(new."trainerCanCallMembers", false) then
            raise exception 'Only the owner may change trainer rights' using errcode = '42501';
        end if;
    elsif new."trainerCanSeePersonalInfo" is distinct from old."trainerCanSeePersonalInfo"
          or new."trainerCanCallMembers" is distinct from old."trainerCanCallMembers" then
        raise exception 'Only the owner may change trainer rights' using errcode = '42501';
    end if;
    return new;
end
$$;
create trigger settings_trainer_rights_guard before insert or update on public.settings
    for each row execute function private.settings_trainer_rights_guard();
