-- Access gateways as clients of the backend, and the access rows each role may write.
--
-- How a gateway is authorised
-- ---------------------------
-- A gateway signs in to the auth service with an account of its own (e-mail and password
-- given to it when it is set up), like any other client. Being signed in gives it nothing
-- of a gym: it may only ask to be paired. gateway_register() files a pairing request, a
-- "pending" row of quembra_devices for the gym it names, and binds the gateway's
-- device_id (its MAC address) to the account that asked first, so no other account can
-- speak for that gateway afterwards. Only staff who manage the gym (owner, reception)
-- turn the request into an "approved" gateway; removing the row takes every right away
-- again. While its row is approved in a gym, the gateway's account
--   * reads the gym's card holders (gym_members),
--   * reads and answers the commands addressed to its device_id in that gym
--     (device_commands: realtime tells it of new ones, gateway_answer() answers),
--   * reports its last sign of life with gateway_heartbeat().
-- A gateway never writes tables directly; the functions below are its only writes.

create table private.gateway_logins (
    device_id text primary key,
    user_id   uuid not null
);
revoke all on private.gateway_logins from public, anon, authenticated;

-- The approved gateways of the signed-in gateway account: (device, gym).
create function private.gateway_keys() returns table (device text, gym text)
language sql stable security definer set search_path = ''
as $$
    select d."device_id", d."gymId"
      from public.quembra_devices d
      join private.gateway_logins l on l.device_id = d."device_id"
     where l.user_id = auth.uid()
       and d."status" = 'approved'
       and d."gymId" is not null
$$;
revoke execute on function private.gateway_keys() from public;
grant execute on function private.gateway_keys() to authenticated, service_role;

-- "Now" as gateways write last_seen: UTC with a zone designator.
create function private.utc_now_text() returns text
language sql stable set search_path = ''
as $$
    select to_char(now() at time zone 'utc', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;

-- A gateway asks to be paired with a gym, or reports again after a restart. Returns the
-- row's status ("pending" for a new request). Naming another gym than the row's starts
-- a new request there: the gateway is pending again and loses its name.
create function public.gateway_register(p_device_id text, p_gym_id text, p_ip_address text,
                                        p_firmware_version text) returns text
language plpgsql volatile security definer set search_path = ''
as $$
declare
    owner_id uuid;
    row_status text;
begin
    if auth.uid() is null then
        raise exception 'Sign in first' using errcode = '42501';
    end if;
    if coalesce(btrim(p_device_id), '') = '' or coalesce(btrim(p_gym_id), '') = '' then
        raise exception 'A gateway needs a device id and a gym id' using errcode = '22023';
    end if;
    if not exists (select 1 from public.gyms g where g."gymId" = p_gym_id) then
        raise exception 'Unknown gym' using errcode = 'P0002';
    end if;
    select l.user_id into owner_id from private.gateway_logins l where l.device_id = p_device_id for update;
    if owner_id is null then
        if exists (select 1 from public.quembra_devices d where d."device_id" = p_device_id) then
            raise exception 'This gateway belongs to another account' using errcode = '42501';
        end if;
        insert into private.gateway_logins (device_id, user_id) values (p_device_id, auth.uid());
    elsif owner_id <> auth.uid() then
        raise exception 'This gateway belongs to another account' using errcode = '42501';
    end if;

    insert into public.quembra_devices as d ("device_id", "gymId", "status", "ip_address",
                                             "firmware_version", "last_seen")
    values (p_device_id, p_gym_id, 'pending', p_ip_address, p_firmware_version, private.utc_now_text())
    on conflict ("device_id") do update
        set "gymId" = excluded."gymId",
            "status" = case when d."gymId" is distinct from excluded."gymId" then 'pending' else d."status" end,
            "device_name" = case when d."gymId" is distinct from excluded."gymId" then null else d."device_name" end,
            "approved_at" = case when d."gymId" is distinct from excluded."gymId" then null else d."approved_at" end,
            "ip_address" = excluded."ip_address",
            "firmware_version" = excluded."firmware_version",
            "last_seen" = excluded."last_seen"
    returning d."status" into row_status;
    return row_status;
end
$$;

-- The gateway's sign of life. Returns the row's status, or null when staff removed it.
create function public.gateway_heartbeat(p_device_id text, p_ip_address text, p_firmware_version text)
returns text
language plpgsql volatile security definer set search_path = ''
as $$
declare
    row_status text;
begin
    update public.quembra_devices d
       set "last_seen" = private.utc_now_text(),
           "ip_address" = p_ip_address,
           "firmware_version" = p_firmware_version
     where d."device_id" = p_device_id
       and exists (select 1 from private.gateway_logins l
                    where l.device_id = p_device_id and l.user_id = auth.uid())
    returning d."status" into row_status;
    return row_status;
end
$$;

-- The gateway's answer to one of its pending commands: "completed" (with the result) or
-- "failed". True when the command was still pending and is answered now.
create function public.gateway_answer(p_command_id text, p_status text, p_result jsonb)
returns boolean
language plpgsql volatile security definer set search_path = ''
as $$
begin
    if p_status not in ('completed', 'failed') then
        raise exception 'A gateway answers "completed" or "failed"' using errcode = '22023';
    end if;
    update public.device_commands c
       set "status" = p_status,
           "result" = case when p_status = 'completed' then p_result end
     where c."id" = p_command_id
       and c."status" = 'pending'
       and (c."device_id", c."gym_id") in (select k.device, k.gym from private.gateway_keys() k);
    return found;
end
$$;

revoke execute on function public.gateway_register(text, text, text, text),
    public.gateway_heartbeat(text, text, text), public.gateway_answer(text, text, jsonb) from public, anon;
grant execute on function public.gateway_register(text, text, text, text),
    public.gateway_heartbeat(text, text, text), public.gateway_answer(text, text, jsonb) to authenticated;

-- What an approved gateway reads: its commands and its gym's card holders.
create policy device_commands_gateway_select on public.device_commands for select to authenticated
    using (("device_id", "gym_id") in (select k.device, k.gym from private.gateway_keys() k));
create policy gym_members_gateway_select on public.gym_members for select to authenticated
    using ("gym_id" in (select k.gym from private.gateway_keys() k));

-- Staff commands: managers send any command; a trainer sends card scans only (the Device
-- tab). The application changes a command only to give up waiting for it: a pending one
-- becomes "expired"; an answer that came first stays.
drop policy if exists device_commands_insert on public.device_commands;
create policy device_commands_insert on public.device_commands for insert to authenticated
    with check ("status" = 'pending'
                and ("gym_id" = any ((select private.manageable_gyms())::text[])
                     or ("gym_id" = any ((select private.readable_gyms())::text[]) and "command" = 'SCAN_NFC')));
drop policy if exists device_commands_update on public.device_commands;
create policy device_commands_update on public.device_commands for update to authenticated
    using ("gym_id" = any ((select private.readable_gyms())::text[]) and "status" = 'pending')
    with check ("gym_id" = any ((select private.readable_gyms())::text[]) and "status" = 'expired');
