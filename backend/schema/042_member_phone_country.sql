-- A member's phone and its country are one: a desk that stores a phone typed under another
-- country stores that country's calling code on the row with it, in the same edit, so chat,
-- reminder and call links and the number shown are made from the code the number belongs to.
-- `save_member_edit` takes "countryCode" among the changes; everything else it does is as in
-- 034_keyed_writes.sql.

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
        -- The calling code the phone was typed under goes with it.
        "countryCode" = case when c ? 'countryCode' then c->>'countryCode' else m."countryCode" end,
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
