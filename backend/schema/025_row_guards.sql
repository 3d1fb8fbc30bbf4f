-- Rows a trainer adds stay workable for the desks, and reads write nothing:
--   * the row version of members and invoices starts at 1 on every insert, whatever the
--     writer sends (an insert, either upsert); no row can be brought to where counting on
--     would overflow, and a row written before this (at the largest version) counts on
--     from 1;
--   * a member's photo is replaced by the owner and reception only: a trainer adds a photo
--     where none is stored, and his overwrite of a stored one (the storage's upsert or
--     update) is refused, so the bytes behind a member's link stay as they were;
--   * a trainer adds the admission invoice of the member he adds, and only that one: his
--     invoice for a member who has one already is refused, also when two of his requests
--     for one member arrive at once;
--   * the dashboard reads remember the gym's zone only when it changed, so a read that finds
--     nothing changed writes nothing (no row lock, no commit to wait for).

-- Row versions ------------------------------------------------------------------------------

create or replace function private.next_row_version() returns trigger
language plpgsql set search_path = ''
as $$
begin
    if tg_op = 'INSERT' then
        new."rowVersion" := 1;
    elsif old."rowVersion" < 9223372036854775807 then
        new."rowVersion" := old."rowVersion" + 1;
    else
        new."rowVersion" := 1;
    end if;
    return new;
end
$$;

create trigger members_row_version_insert before insert on public.members
    for each row execute function private.next_row_version();
create trigger payments_row_version_insert before insert on public.payments
    for each row execute function private.next_row_version();

-- Photos ------------------------------------------------------------------------------------

-- Replacing a stored object: members' photos and receipt files alike, the owner and reception.
create function private.may_replace_upload(object_name text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select private.may_write_upload(object_name) and private.can_manage(private.upload_gym(object_name))
$$;

revoke execute on function private.may_replace_upload(text) from public;
grant execute on function private.may_replace_upload(text) to authenticated, service_role;

alter policy gym_uploads_update on storage.objects
    using (bucket_id = 'gym_uploads' and private.may_replace_upload(name))
    with check (bucket_id = 'gym_uploads' and private.may_replace_upload(name));

-- A trainer's invoices ------------------------------------------------------------------------

-- The table policy lets a trainer add admission invoices; this keeps him to the one of a
-- member without invoices. Two of his inserts for one member take turns on a lock of that
-- member, so the second sees the first's invoice once it is committed.
create function private.payments_trainer_admission() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if auth.uid() is null or not private.is_trainer(new."gymId") then
        return new;
    end if;
    perform pg_advisory_xact_lock(hashtext('member-invoices:' || new."gymId" || '/' || new."memberId"));
    if exists (select 1 from public.payments p
                where p."gymId" = new."gymId" and p."memberId" = new."memberId") then
        raise exception 'A trainer adds only the admission invoice of a new member: member % has invoices already',
            new."memberId" using errcode = '42501';
    end if;
    return new;
end
$$;

create trigger payments_trainer_admission before insert on public.payments
    for each row execute function private.payments_trainer_admission();

-- Dashboard reads -----------------------------------------------------------------------------

create or replace function private.note_timezone(gym text, p_timezone text) returns text
language plpgsql security definer set search_path = ''
as $$
declare
    tz text := private.valid_timezone(p_timezone);
begin
    if tz is null then
        return private.gym_timezone(gym);
    end if;
    -- An upsert locks the row even when it changes nothing: look first.
    if not exists (select 1 from private.gym_clock c where c.gym_id = gym and c.timezone = tz) then
        insert into private.gym_clock (gym_id, timezone) values (gym, tz)
            on conflict (gym_id) do update set timezone = excluded.timezone
            where private.gym_clock.timezone is distinct from excluded.timezone;
    end if;
    return tz;
end
$$;

revoke execute on all functions in schema private from public;
