-- A command's update through the API changes its status and nothing else.
--
-- The application changes a command only to give up waiting for it: a pending command
-- becomes "expired" (the update policy of 012_gateways checks exactly that). The policy sees
-- the new row's status and gym, not what else the same update rewrites: the command, its
-- result, its gateway or its time. Signed-in callers now hold the update right on the
-- status column alone, so an update naming any other column is refused as a whole.
-- The gateways' answers go through gateway_answer(), which runs as the schema's owner and
-- keeps writing status and result.

revoke update on public.device_commands from authenticated;
grant update ("status") on public.device_commands to authenticated;
