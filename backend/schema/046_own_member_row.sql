-- A member's portal finds its own row, whatever the gym changes of it.
--
-- The backend ties a member row to the sign-in account of its phone (private.member_logins,
-- which follows a phone change, 005). That tie is per number, not per row: one number may be
-- on several rows, in one gym too (a family sharing a phone), and a desk may give a member a
-- new id. A portal that looked for "a row of my number" after its row had gone could take
-- another member's row for its own, and one that compared the row's phone with the address
-- its session was opened under lost its member as soon as the gym corrected his phone.
--
-- So each member row carries a key of its own, "memberKey", given by the database when the
-- row is inserted and kept, whatever a writer sends, for as long as the row lives: an id or a
-- phone change keeps it, a deleted row takes it along. own_member_row answers a member
-- account with its row by that key (or, before the portal knows the key, by id), and only
-- while the row is tied to the calling account; it answers nothing otherwise. Access is
-- unchanged: the function reads no row the member's own read policy would not show him.

alter table public.members add column "memberKey" uuid not null default gen_random_uuid();
create unique index members_member_key_idx on public.members ("memberKey");

-- A new row always gets a fresh key (one copied from another row would name that row); an
-- update keeps the row's key. Named to run before the other row triggers of members, so the
-- trainer's guard never sees a key sent along as a change.
create function private.members_key_kept() returns trigger
language plpgsql set search_path = ''
as $$
begin
    if tg_op = 'INSERT' then
        new."memberKey" := gen_random_uuid();
    else
        new."memberKey" := old."memberKey";
    end if;
    return new;
end
$$;

create trigger members_key_kept before insert or update of "memberKey" on public.members
    for each row execute function private.members_key_kept();

-- The caller's own member row in the gym: the row with the key when one is given (under
-- whatever id it has now), else the row under the id; null when there is none, when it is not
-- tied to the calling account (another number's row, a staff or owner account) or when the
-- key is not a key at all.
create function public.own_member_row(target_gym_id text, target_member_id text,
                                      target_member_key text default null)
returns jsonb
language plpgsql stable security definer set search_path = ''
as $$
declare
    own text := private.member_phone();
    key uuid;
    found jsonb;
begin
    if own is null or target_gym_id is null then
        return null;
    end if;
    if nullif(target_member_key, '') is not null then
        begin
            key := target_member_key::uuid;
        exception when invalid_text_representation then
            return null;
        end;
        select to_jsonb(m) into found
          from public.members m
         where m."memberKey" = key and m."gymId" = target_gym_id
           and private.phone_digits(m."phone") = own;
    else
        select to_jsonb(m) into found
          from public.members m
         where m."gymId" = target_gym_id and m."id" = target_member_id
           and private.phone_digits(m."phone") = own;
    end if;
    return found;
end
$$;

revoke execute on function private.members_key_kept() from public, anon, authenticated;
revoke execute on function public.own_member_row(text, text, text) from public, anon;
grant execute on function public.own_member_row(text, text, text) to authenticated, service_role;
