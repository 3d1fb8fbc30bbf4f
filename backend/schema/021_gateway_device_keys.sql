-- One gateway, one device id, however it is written.
--
-- A gateway names itself by its MAC address, and the text of it varies: "AA:BB:CC:00:00:01",
-- "aa-bb-cc-00-00-01", "AABBCC000001 ". Compared as text, each spelling was another device:
-- a second account could file a pairing request for a look-alike of an approved gateway's
-- id, and staff who approved it gave that account the gym's card holders and commands.
-- Device ids are now compared in one normal form, their key: upper case, without spaces
-- and separators (: - . _). A key belongs to one gateway row and one gateway account.
--
-- The row keeps the id as the gateway first reported it, readable for staff and the very
-- text the gateway's own firmware knows itself by (its command stream may filter on it);
-- only comparisons go through the key. A registration is refused when the id holds
-- anything but letters and digits of ASCII and those separators, so no other alphabet's
-- look-alike letters make a second key.

create function private.device_key(device_id text) returns text
language sql immutable set search_path = ''
as $$
    select nullif(upper(regexp_replace(coalesce(device_id, ''), '[[:space:]:._-]+', '', 'g')), '')
$$;
-- (policies and index entries compute it as the calling role)
revoke execute on function private.device_key(text) from public;
grant execute on function private.device_key(text) to authenticated, service_role;

-- Rows filed before ids were compared by key: of several spellings of one gateway the
-- approved row stays (else the first by text), and of the accounts' claims on those
-- spellings the claim on the kept row's spelling; the claims are then kept by key.
with ranked as (
    select d."device_id",
           row_number() over (partition by private.device_key(d."device_id")
                              order by d."status" = 'approved' desc, d."device_id") as n
      from public.quembra_devices d
     where private.device_key(d."device_id") is not null)
delete from public.quembra_devices d using ranked r where r."device_id" = d."device_id" and r.n > 1;
with ranked as (
    select l.device_id,
           row_number() over (partition by private.device_key(l.device_id)
                              order by exists (select 1 from public.quembra_devices d
                                                where d."device_id" = l.device_id) desc,
                                       l.device_id) as n
      from private.gateway_logins l
     where private.device_key(l.device_id) is not null)
delete from private.gateway_logins l using ranked r where r.device_id = l.device_id and r.n > 1;
update private.gateway_logins l set device_id = private.device_key(l.device_id)
 where private.device_key(l.device_id) is not null and l.device_id <> private.device_key(l.device_id);

create unique index quembra_devices_device_key_idx on public.quembra_devices (private.device_key("device_id"));

-- The approved gateways of the signed-in gateway account: (device key, gym).
create or replace function private.gateway_keys() returns table (device text, gym text)
language sql stable security definer set search_path = ''
as $$
    select l.device_id, d."gymId"
      from public.quembra_devices d
      join private.gateway_logins l on l.device_id = private.device_key(d."device_id")
     where l.user_id = auth.uid()
       and d."status" = 'approved'
       and d."gymId" is not null
$$;

create or replace function public.gateway_register(p_device_id text, p_gym_id text, p_ip_address text,
                                                   p_firmware_version text) returns text
language plpgsql volatile security definer set search_path = ''
as $$
declare
    device text := btrim(coalesce(p_device_id, ''));
    key text := private.device_key(p_device_id);
    owner_id uuid;
    row_status text;
begin
    if auth.uid() is null then
        raise exception 'Sign in first' using errcode = '42501';
    end if;
    if key is null or coalesce(btrim(p_gym_id), '') = '' then
        raise exception 'A gateway needs a device id and a gym id' using errcode = '22023';
    end if;
    if key !~ '^[A-Z0-9]+$' then
        raise exception 'A device id holds letters, digits and the separators : - . _ only' using errcode = '22023';
    end if;
    if not exists (select 1 from public.gyms g where g."gymId" = p_gym_id) then
        raise exception 'Unknown gym' using errcode = 'P0002';
    end if;
    -- one registration of a key at a time, whatever its spelling
    perform pg_advisory_xact_lock(hashtext('gateway-device:' || key));
    select l.user_id into owner_id from private.gateway_logins l where l.device_id = key for update;
    if owner_id is null then
        if exists (select 1 from public.quembra_devices d where private.device_key(d."device_id") = key) then
            raise exception 'This gateway belongs to another account' using errcode = '42501';
        end if;
        insert into private.gateway_logins (device_id, user_id) values (key, auth.uid());
    elsif owner_id <> auth.uid() then
        raise exception 'This gateway belongs to another account' using errcode = '42501';
    end if;

    -- The row keeps the spelling it was filed with.
    insert into public.quembra_devices as d ("device_id", "gymId", "status", "ip_address",
                                             "firmware_version", "last_seen")
    values (device, p_gym_id, 'pending', p_ip_address, p_firmware_version, private.utc_now_text())
    on conflict ((private.device_key("device_id"))) do update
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

create or replace function public.gateway_heartbeat(p_device_id text, p_ip_address text, p_firmware_version text)
returns text
language plpgsql volatile security definer set search_path = ''
as $$
declare
    key text := private.device_key(p_device_id);
    row_status text;
begin
    update public.quembra_devices d
       set "last_seen" = private.utc_now_text(),
           "ip_address" = p_ip_address,
           "firmware_version" = p_firmware_version
     where private.device_key(d."device_id") = key
       and exists (select 1 from private.gateway_logins l
                    where l.device_id = key and l.user_id = auth.uid())
    returning d."status" into row_status;
    return row_status;
end
$$;

create or replace function public.gateway_answer(p_command_id text, p_status text, p_result jsonb)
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
       and (private.device_key(c."device_id"), c."gym_id") in (select k.device, k.gym from private.gateway_keys() k);
    return found;
end
$$;

-- What an approved gateway reads: the commands addressed to any spelling of its id.
drop policy if exists device_commands_gateway_select on public.device_commands;
create policy device_commands_gateway_select on public.device_commands for select to authenticated
    using ((private.device_key("device_id"), "gym_id") in (select k.device, k.gym from private.gateway_keys() k));
