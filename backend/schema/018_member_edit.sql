-- The desk's edit of a member's details, with or without a new member id, as one
-- transaction: the id change (change_member_id: the member row and every row keyed by the
-- member move together, refused when the new id is taken) and the new details stand or
-- fall together. Runs as the caller, so the table policies apply to the detail write too.
-- Returns the member row as stored.
create function public.save_member_edit(target_gym_id text, old_member_id text, new_member_id text,
                                        changes jsonb)
returns jsonb
language plpgsql security invoker set search_path = ''
as $$
declare
    new_id text := btrim(coalesce(new_member_id, ''));
    c jsonb := coalesce(changes, '{}'::jsonb);
    saved jsonb;
begin
    if target_gym_id is null or not private.can_manage(target_gym_id) then
        raise exception 'Not allowed for this gym' using errcode = '42501';
    end if;
    if jsonb_typeof(c) <> 'object' then
        raise exception 'The changes must be an object' using errcode = '22023';
    end if;
    -- Refuses an empty or taken id and a missing member; locks the member row first, so of
    -- two desks changing the same member one waits and then finds the old id gone.
    perform public.change_member_id(target_gym_id, old_member_id, new_id);

    update public.members m set
        "name"      = case when c ? 'name' then c->>'name' else m."name" end,
        "nameLower" = case when c ? 'nameLower' then c->>'nameLower' else m."nameLower" end,
        "phone"     = case when c ? 'phone' then c->>'phone' else m."phone" end,
        "phoneStr"  = case when c ? 'phoneStr' then c->>'phoneStr' else m."phoneStr" end,
        "address"   = case when c ? 'address' then c->>'address' else m."address" end,
        "birthdate" = case when c ? 'birthdate' then (c->>'birthdate')::date else m."birthdate" end,
        "gender"    = case when c ? 'gender' then c->>'gender' else m."gender" end,
        "updatedAt" = case when c ? 'updatedAt' then (c->>'updatedAt')::timestamp else m."updatedAt" end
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

revoke execute on function public.save_member_edit(text, text, text, jsonb) from public, anon;
grant execute on function public.save_member_edit(text, text, text, jsonb) to authenticated, service_role;
