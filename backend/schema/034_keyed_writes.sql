-- Writes of the desk besides money that are stored once, and looked up when their answer is
-- lost.
--
-- 1. The desk's other writes carry a write key too, in the column "writeKey" of the row they
--    write: enquiries, batches, the plan catalogue, the settings rows, staff, gateways and card
--    holders (members carry one already). The row triggers of keyed tables record the key when
--    its row is stored, for the account that sent it, and keep nothing on the row; a desk whose
--    write got no answer settles the key (settle_write_key) to learn whether it was stored, and
--    a write with a key given up that way arrives refused. A deletion is looked up by whether
--    its row is still there, and needs no key.
--
--    The column opens no write a role could not make before: a key is nulled before any other
--    rule of the row looks at it, so an update that sets only the key changes nothing of the
--    row, and only accounts that may already change a table's rows may set it. Gateways and
--    card holders grant single columns: the key column is granted beside them.
--
-- 2. save_member_edit takes the edit's key among its changes ("writeKey"): the member row is
--    written with it, and an edit sent again with a key its account stored already answers
--    with the member as stored instead of making the edit again (after an id change the old
--    id is gone, so the edit could not be made twice anyway, but it would fail).

-- 1. ---------------------------------------------------------------------------------------

alter table public.enquiries add column "writeKey" text;
alter table public.batches add column "writeKey" text;
alter table public.categories add column "writeKey" text;
alter table public.settings add column "writeKey" text;
alter table public.staff add column "writeKey" text;
alter table public.quembra_devices add column "writeKey" text;
alter table public.gym_members add column "writeKey" text;

-- Named to run before the other row triggers of each table (they run in name order): a key
-- the account used already refuses the write before any other rule looks at it, and the key
-- is off the row before a guard compares the row with what was stored.
create trigger enquiries_keyed_write before insert or update on public.enquiries
    for each row execute function private.keyed_write();
create trigger enquiries_keyed_write_stored after insert or update on public.enquiries
    for each row when (private.keys_pending()) execute function private.keyed_write_stored();

create trigger batches_keyed_write before insert or update on public.batches
    for each row execute function private.keyed_write();
create trigger batches_keyed_write_stored after insert or update on public.batches
    for each row when (private.keys_pending()) execute function private.keyed_write_stored();

create trigger categories_keyed_write before insert or update on public.categories
    for each row execute function private.keyed_write();
create trigger categories_keyed_write_stored after insert or update on public.categories
    for each row when (private.keys_pending()) execute function private.keyed_write_stored();

create trigger settings_keyed_write before insert or update on public.settings
    for each row execute function private.keyed_write();
create trigger settings_keyed_write_stored after insert or update on public.settings
    for each row when (private.keys_pending()) execute function private.keyed_write_stored();

create trigger staff_keyed_write before insert or update on public.staff
    for each row execute function private.keyed_write();
create trigger staff_keyed_write_stored after insert or update on public.staff
    for each row when (private.keys_pending()) execute function private.keyed_write_stored();

create trigger quembra_devices_keyed_write before insert or update on public.quembra_devices
    for each row execute function private.keyed_write('gymId', 'device_id');
create trigger quembra_devices_keyed_write_stored after insert or update on public.quembra_devices
    for each row when (private.keys_pending()) execute function private.keyed_write_stored('gymId', 'device_id');

create trigger gym_members_keyed_write before insert or update on public.gym_members
    for each row execute function private.keyed_write('gym_id', 'member_id');
create trigger gym_members_keyed_write_stored after insert or update on public.gym_members
    for each row when (private.keys_pending()) execute function private.keyed_write_stored('gym_id', 'member_id');

grant update ("writeKey") on public.quembra_devices to authenticated;
grant update ("writeKey") on public.gym_members to authenticated;

-- 2. ---------------------------------------------------------------------------------------

create or replace function public.save_member_edit(target_gym_id text, old_member_id text, new_member_id text,
                                                   changes jsonb, seen jsonb default null)
returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    new_id text := btrim(coalesce(new_member_id, ''));
    c jsonb := coalesce(changes, '{}'::jsonb);
    s jsonb := seen;
    k text;
    done text;
    current jsonb;
    field text;
    stored_text text;
    seen_text text;
    wanted_text text;
    conflicts jsonb := '{}'::jsonb;
    saved jsonb;
begin
    if target_gym_id is null or not private.can_manage(target_gym_id) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    if jsonb_typeof(c) <> 'object' then
        raise exception 'The changes must be an object' using errcode = '22023';
    end if;
    if s is not null and jsonb_typeof(s) <> 'object' then
        raise exception 'The seen values must be an object' using errcode = '22023';
    end if;
    k := nullif(c ->> 'writeKey', '');
    if k is not null then
        -- Stored already by this account (its answer was lost): the member as stored.
        done := private.keyed_row(target_gym_id, k, 'members');
        if done is not null then
            select to_jsonb(m) into saved from public.members m
             where m."gymId" = target_gym_id and m."id" = done;
            if saved is not null then
                return saved;
            end if;
        end if;
    end if;
    -- Refuses an empty or taken id and a missing member; locks the member row first, so of
    -- two desks changing the same member one waits and then works on what the other stored.
    current := public.change_member_id(target_gym_id, old_member_id, new_id);

    if s is not null then
        for field in select f from jsonb_object_keys(c) f
                      where f in ('name', 'phone', 'address', 'birthdate', 'gender') and s ? f loop
            -- Null and empty text alike; a birth date by its day.
            stored_text := coalesce(current ->> field, '');
            seen_text := coalesce(s ->> field, '');
            wanted_text := coalesce(c ->> field, '');
            if field = 'birthdate' then
                stored_text := left(stored_text, 10);
                seen_text := left(seen_text, 10);
                wanted_text := left(wanted_text, 10);
            end if;
            if stored_text <> seen_text and stored_text <> wanted_text then
                conflicts := conflicts || jsonb_build_object(field, current -> field);
            end if;
        end loop;
        if conflicts <> '{}'::jsonb then
            raise exception 'The member was changed on another desk meanwhile'
                using errcode = '40001', detail = conflicts::text;
        end if;
    end if;

    update public.members m set
        "name"      = case when c ? 'name' then c->>'name' else m."name" end,
        "nameLower" = case when c ? 'nameLower' then c->>'nameLower' else m."nameLower" end,
        "phone"     = case when c ? 'phone' then c->>'phone' else m."phone" end,
        "phoneStr"  = case when c ? 'phoneStr' then c->>'phoneStr' else m."phoneStr" end,
        "address"   = case when c ? 'address' then c->>'address' else m."address" end,
        "birthdate" = case when c ? 'birthdate' then (c->>'birthdate')::date else m."birthdate" end,
        "gender"    = case when c ? 'gender' then c->>'gender' else m."gender" end,
        "updatedAt" = case when c ? 'updatedAt' then (c->>'updatedAt')::timestamp else m."updatedAt" end,
        "writeKey"  = k
     where m."gymId" = target_gym_id and m."id" = new_id
    returning to_jsonb(m) into saved;
    if saved is null then
        raise exception 'Member % not found', new_id using errcode = 'P0002';
    end if;

    -- The member's invoices carry his name; they follow an id change.
    if new_id <> old_member_id then
        update public.payments p set
            "memberName" = saved->>'name',
            "updatedAt"  = coalesce((saved->>'updatedAt')::timestamp, p."updatedAt")
         where p."gymId" = target_gym_id and p."memberId" = new_id;
    end if;
    return saved;
end
$$;

revoke execute on function public.save_member_edit(text, text, text, jsonb, jsonb) from public, anon;
grant execute on function public.save_member_edit(text, text, text, jsonb, jsonb) to authenticated, service_role;
