-- A member account's rows found through the index of members' phone digits.
--
-- The checks that tell a member account its own rows (member_keys, is_member,
-- is_member_of_gym) compared each member's phone, stripped to its digits, with the account's
-- number in a form no index holds, so each of them read every member of the database. They
-- run in the read policies: a member's read of his invoices, and an owner's or a desk's read of
-- the gyms (the policy looks for the caller's member rows as soon as a gym row is not his own),
-- took a time that grew with every gym's members (~60 ms at 8,500 members).
--
-- They now compare private.phone_digits(phone), the expression members_phone_digits_idx holds
-- (005). It is the same comparison: the account's number (member_logins.phone) is the digits
-- of a member's phone and never empty, and a phone without digits matches no account either
-- way.

create or replace function private.member_keys() returns table (gym text, member text)
language sql stable security definer set search_path = ''
as $$
    select m."gymId", m."id"
      from public.members m
     where private.phone_digits(m."phone") = private.member_phone()
$$;

create or replace function private.is_member(gym text, member text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select exists (select 1 from public.members m
                    where m."gymId" = gym and m."id" = member
                      and private.phone_digits(m."phone") = private.member_phone())
$$;

create or replace function private.is_member_of_gym(gym text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select exists (select 1 from public.members m
                    where m."gymId" = gym
                      and private.phone_digits(m."phone") = private.member_phone())
$$;
