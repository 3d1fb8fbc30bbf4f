-- A gateway's identity is its own; a command goes to one approved gateway of its gym and is
-- void after a short time.
--
-- Gateway rows. Staff approve, name and remove gateways, but signed-in callers held the
-- update right on every column of quembra_devices and the policy looked at the gym alone:
-- an owner could rewrite his row's device_id to the id of another gym's next gateway (that
-- gateway could then never pair: its key was taken) or to the id of a gateway another gym
-- had just removed (that hardware, still at the other gym's door, then read this gym's card
-- holders and carried out its commands). The id, the gym and what the gateway reports (its
-- address, firmware and last sign of life) are written only by the gateway's own functions;
-- the API updates the status, the approval time and the name. Removal stays as it was.
--
-- Commands. A command may name any device id: another gym's gateway or an id nobody has
-- paired yet. It then waited, pending, until a gateway with that key was approved in the
-- gym, and fired at once. A command must now name an approved gateway of its own gym, its
-- id compared by key as in 021_gateway_device_keys; anything else is refused with a clear
-- error. Signed-in callers insert the columns the application writes (the backend keeps the
-- time of the command, which decides its age below).
--
-- Age. A command left pending acted whenever its gateway came back: a desk's "Open Gate"
-- for a gateway that had just dropped off the network opened the door minutes later, with
-- nobody there. A command is now live for 20 seconds after it was stored, by the database's
-- clock. A gateway neither reads nor answers a command past that age: its answer marks the
-- command "expired" and is not taken, and its sign of life expires its old pending
-- commands. The application waits no longer than that for an answer (a card scan 18
-- seconds, the gate the whole 20) and marks a command it gave up on "expired" itself.

-- Gateway rows ----------------------------------------------------------------------------

revoke update on public.quembra_devices from authenticated;
grant update ("status", "approved_at", "device_name") on public.quembra_devices to authenticated;

-- Commands to approved gateways of the gym -----------------------------------------------

-- The device names an approved gateway of the gym, in any spelling of its id.
create function private.is_approved_gateway(gym text, device text) returns boolean
language sql stable security definer set search_path = ''
as $$
    select exists (select 1 from public.quembra_devices d
                    where d."gymId" = gym
                      and d."status" = 'approved'
                      and private.device_key(d."device_id") = private.device_key(device))
$$;
revoke execute on function private.is_approved_gateway(text, text) from public;
grant execute on function private.is_approved_gateway(text, text) to authenticated, service_role;

-- Runs as the caller, so that a signed-in caller who may not read the gym learns nothing of
-- its gateways here: the insert policy refuses his row as it refuses any row of that gym.
create function private.device_commands_gateway_check() returns trigger
language plpgsql set search_path = ''
as $$
begin
    if private.is_approved_gateway(new."gym_id", new."device_id") then
        return new;
    end if;
    if current_user = 'authenticated' and not private.can_read(new."gym_id") then
        return new;
    end if;
    raise exception 'The command names no approved gateway of this gym' using errcode = '23503';
end
$$;

create trigger device_commands_gateway_check before insert on public.device_commands
    for each row execute function private.device_commands_gateway_check();

revoke insert on public.device_commands from authenticated;
grant insert ("id", "gym_id", "device_id", "command", "status") on public.device_commands to authenticated;

-- The age of a command ---------------------------------------------------------------------

-- How long a command stays live after it was stored.
create function private.command_lifetime() returns interval
language sql immutable set search_path = ''
as $$
    select interval '20 seconds'
$$;
revoke execute on function private.command_lifetime() from public;
grant execute on function private.command_lifetime() to authenticated, service_role;

-- What an approved gateway reads: its live commands.
drop policy if exists device_commands_gateway_select on public.device_commands;
create policy device_commands_gateway_select on public.device_commands for select to authenticated
    using ((private.device_key("device_id"), "gym_id") in (select k.device, k.gym from private.gateway_keys() k)
           and "created_at" > now() - private.command_lifetime());

-- The gateway's answer to one of its pending commands: true when the command was pending and
-- live, and is answered now. A pending command past its age becomes "expired" instead.
create or replace function public.gateway_answer(p_command_id text, p_status text, p_result jsonb)
returns boolean
language plpgsql volatile security definer set search_path = ''
as $$
declare
    stored text;
begin
    if p_status not in ('completed', 'failed') then
        raise exception 'A gateway answers "completed" or "failed"' using errcode = '22023';
    end if;
    update public.device_commands c
       set "status" = case when c."created_at" > now() - private.command_lifetime() then p_status
                           else 'expired' end,
           "result" = case when c."created_at" > now() - private.command_lifetime() and p_status = 'completed'
                           then p_result end
     where c."id" = p_command_id
       and c."status" = 'pending'
       and (private.device_key(c."device_id"), c."gym_id") in (select k.device, k.gym from private.gateway_keys() k)
    returning c."status" into stored;
    return coalesce(stored = p_status, false);
end
$$;

-- The gateway's sign of life; its pending commands past their age are expired with it.
create or replace function public.gateway_heartbeat(p_device_id text, p_ip_address text, p_firmware_version text)
returns text
language plpgsql volatile security definer set search_path = ''
as $$
declare
    key text := private.device_key(p_device_id);
    row_status text;
    row_gym text;
begin
    update public.quembra_devices d
       set "last_seen" = private.utc_now_text(),
           "ip_address" = p_ip_address,
           "firmware_version" = p_firmware_version
     where private.device_key(d."device_id") = key
       and exists (select 1 from private.gateway_logins l
                    where l.device_id = key and l.user_id = auth.uid())
    returning d."status", d."gymId" into row_status, row_gym;
    if row_status = 'approved' then
        update public.device_commands c
           set "status" = 'expired'
         where c."gym_id" = row_gym
           and c."status" = 'pending'
           and c."created_at" <= now() - private.command_lifetime()
           and private.device_key(c."device_id") = key;
    end if;
    return row_status;
end
$$;
