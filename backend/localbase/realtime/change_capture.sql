-- Change capture for the realtime service.
--
-- Every table in the publication supabase_realtime gets a row trigger that sends the
-- changed row to the server with NOTIFY once the transaction commits. A change whose
-- message would exceed NOTIFY's payload limit is parked in a queue table and only its id
-- is sent. Tables added to or dropped from the publication later pick up or lose the
-- trigger through an event trigger. Applying this file again is harmless.

CREATE SCHEMA IF NOT EXISTS localbase_realtime;
REVOKE ALL ON SCHEMA localbase_realtime FROM PUBLIC;

CREATE TABLE IF NOT EXISTS localbase_realtime.queue (
  id bigserial PRIMARY KEY,
  payload text NOT NULL
);

-- Orders changes and keeps two equal changes of one transaction apart (NOTIFY folds
-- identical payloads sent in the same transaction).
CREATE SEQUENCE IF NOT EXISTS localbase_realtime.change_seq;

CREATE OR REPLACE FUNCTION localbase_realtime.capture() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  message text;
  queued bigint;
BEGIN
  message := json_build_object(
    'seq', nextval('localbase_realtime.change_seq'),
    'relid', TG_RELID,
    'schema', TG_TABLE_SCHEMA,
    'table', TG_TABLE_NAME,
    'type', TG_OP,
    'commit_timestamp', to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    'record', CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END,
    'old_record', CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) END)::text;
  IF octet_length(message) < 7900 THEN
    PERFORM pg_notify('localbase_realtime', message);
  ELSE
    INSERT INTO localbase_realtime.queue (payload) VALUES (message) RETURNING id INTO queued;
    PERFORM pg_notify('localbase_realtime', json_build_object('queued', queued)::text);
  END IF;
  RETURN NULL;
END
$$;

CREATE OR REPLACE FUNCTION localbase_realtime.sync_triggers() RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  rel regclass;
BEGIN
  FOR rel IN
    SELECT format('%I.%I', pt.schemaname, pt.tablename)::regclass
      FROM pg_publication_tables pt
     WHERE pt.pubname = 'supabase_realtime'
  LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_trigger t
                    WHERE t.tgrelid = rel AND t.tgname = 'localbase_realtime_capture') THEN
      EXECUTE format('CREATE TRIGGER localbase_realtime_capture '
                     'AFTER INSERT OR UPDATE OR DELETE ON %s '
                     'FOR EACH ROW EXECUTE FUNCTION localbase_realtime.capture()', rel);
    END IF;
  END LOOP;
  FOR rel IN
    SELECT t.tgrelid::regclass
      FROM pg_trigger t
      JOIN pg_class c ON c.oid = t.tgrelid
      JOIN pg_namespace n ON n.oid = c.relnamespace
     WHERE t.tgname = 'localbase_realtime_capture'
       AND NOT EXISTS (SELECT 1 FROM pg_publication_tables pt
                        WHERE pt.pubname = 'supabase_realtime'
                          AND pt.schemaname = n.nspname AND pt.tablename = c.relname)
  LOOP
    EXECUTE format('DROP TRIGGER localbase_realtime_capture ON %s', rel);
  END LOOP;
END
$$;

-- Runs with the rights of its owner (the server's superuser): the DDL that fires it comes
-- from the migration role, which has no rights in this schema.
CREATE OR REPLACE FUNCTION localbase_realtime.on_ddl() RETURNS event_trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM localbase_realtime.sync_triggers();
END
$$;

DROP EVENT TRIGGER IF EXISTS localbase_realtime_ddl;
CREATE EVENT TRIGGER localbase_realtime_ddl ON ddl_command_end
  WHEN TAG IN ('CREATE TABLE', 'CREATE TABLE AS', 'SELECT INTO', 'ALTER TABLE',
               'CREATE PUBLICATION', 'ALTER PUBLICATION')
  EXECUTE FUNCTION localbase_realtime.on_ddl();

SELECT localbase_realtime.sync_triggers();
