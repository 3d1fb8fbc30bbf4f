-- An account learns at once that it no longer belongs to a gym.
--
-- The owner removes a staff member (or gives his row another address or gym), deletes a
-- member or blocks him, while that person is signed in. From then on the backend answers the
-- account's reads with nothing and refuses its writes; nothing fails outright, and a desk
-- cannot tell "nothing" from a gym that has nothing to show. So each such change leaves a row
-- in `access_ends` for every account it ends, which only that account may read and which the
-- realtime feed hands to it at once. The row only says "look again": it grants nothing, and
-- the application asks the backend where the account stands before it acts on it.

create table public.access_ends (
    "userId"  uuid not null,
    "gymId"   text not null,
    "endedAt" timestamptz not null default now(),
    primary key ("userId", "gymId")
);

alter table public.access_ends enable row level security;
revoke all on public.access_ends from public, anon, authenticated;
-- Read only, and only one's own rows; written by the triggers below alone.
grant select on public.access_ends to authenticated;
create policy access_ends_select on public.access_ends for select to authenticated
    using ("userId" = (select auth.uid()));

create function private.note_access_end(uid uuid, gym text) returns void
language sql security definer set search_path = ''
as $$
    insert into public.access_ends ("userId", "gymId", "endedAt")
    values (uid, gym, clock_timestamp())
    on conflict ("userId", "gymId") do update set "endedAt" = excluded."endedAt"
$$;

-- A staff row removed, or moved to another address or gym: the account of its address.
create function private.staff_access_ends() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if tg_op = 'UPDATE' and new."gymId" = old."gymId"
       and lower(coalesce(new."email", '')) = lower(coalesce(old."email", '')) then
        return null;
    end if;
    perform private.note_access_end(u.id, old."gymId")
       from auth.users u
      where old."email" is not null and lower(u.email) = lower(old."email");
    return null;
end
$$;

create trigger staff_access_ends after delete or update of "email", "gymId" on public.staff
    for each row execute function private.staff_access_ends();

-- A member row deleted, blocked, or moved to another phone or gym: the sign-in account of its
-- phone. A new member id is the same membership and ends nothing.
create function private.member_access_ends() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if tg_op = 'UPDATE' and new."gymId" = old."gymId"
       and private.phone_digits(new."phone") is not distinct from private.phone_digits(old."phone")
       and not (coalesce(new."blocked", false) and not coalesce(old."blocked", false)) then
        return null;
    end if;
    perform private.note_access_end(l.user_id, old."gymId")
       from private.member_logins l
      where l.phone = private.phone_digits(old."phone");
    return null;
end
$$;

-- Named to run before members_accounts_after_delete (triggers run in name order), which
-- removes the account with the phone's last member row.
create trigger members_access_ends after delete or update of "blocked", "gymId", "phone" on public.members
    for each row execute function private.member_access_ends();

revoke execute on function private.note_access_end(uuid, text), private.staff_access_ends(),
    private.member_access_ends() from public, anon, authenticated;

do $$
begin
    if not exists (select 1 from pg_publication_tables
                   where pubname = 'supabase_realtime' and schemaname = 'public'
                     and tablename = 'access_ends') then
        alter publication supabase_realtime add table public.access_ends;
    end if;
end
$$;
