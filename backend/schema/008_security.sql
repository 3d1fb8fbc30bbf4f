-- Closing ways into other people's accounts and files:
--   * photos and signatures are no longer public: the bucket is private and reads go by
--     policy (the gym's staff; a member his own photo and his gym's receipt files);
--   * an owner's reset of a member's password reaches the shared member account only when
--     every member row of that phone lies in gyms the caller owns, and ends the account's
--     sessions.

-- Files -------------------------------------------------------------------------------------

update storage.buckets set public = false where id = 'gym_uploads';

-- members/<gymId>/<memberId>/… is the member's own photo; receipt/<gymId>/… belongs to the
-- gym's receipt settings, which its members read too.
create function private.may_read_upload_as_member(object_name text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select case split_part(object_name, '/', 1)
             when 'members' then private.is_member(private.upload_gym(object_name),
                                                   nullif(split_part(object_name, '/', 3), ''))
             when 'receipt' then private.is_member_of_gym(private.upload_gym(object_name))
             else false
           end
$$;

revoke execute on function private.may_read_upload_as_member(text) from public;
grant execute on function private.may_read_upload_as_member(text) to authenticated, service_role;

create policy gym_uploads_select_member on storage.objects for select to authenticated
    using (bucket_id = 'gym_uploads' and private.may_read_upload_as_member(name));

-- The owner's reset of a member's password --------------------------------------------------

create or replace function public.reset_member_password(target_gym_id text, target_member_id text)
returns void
language plpgsql security definer set search_path = ''
as $$
declare
    digits text;
    uid uuid;
begin
    if target_gym_id is null or not private.is_owner(target_gym_id) then
        raise exception 'Only the gym''s owner may reset a member''s password' using errcode = '42501';
    end if;
    select private.phone_digits(m."phone") into digits
      from public.members m where m."gymId" = target_gym_id and m."id" = target_member_id;
    if digits is null then
        raise exception 'Member not found or without a phone number' using errcode = 'P0002';
    end if;
    perform pg_advisory_xact_lock(hashtext('member-login:' || digits));
    -- One account serves every gym of the number: an owner may reset it only when all of
    -- them are his.
    if exists (select 1 from public.members m
                where private.phone_digits(m."phone") = digits
                  and not private.is_owner(m."gymId")) then
        raise exception 'This phone number is a member of another owner''s gym too: only the member can change the password'
            using errcode = '42501';
    end if;
    perform private.ensure_member_login(digits);
    select l.user_id into uid from private.member_logins l where l.phone = digits;
    update auth.users u
       set encrypted_password = private.default_password_hash(), updated_at = now()
     where u.id = uid;
    if not found then
        raise exception 'The member has no sign-in account' using errcode = 'P0002';
    end if;
    -- the old password's sessions end with it
    delete from auth.sessions s where s.user_id = uid;
end
$$;
