#!/usr/bin/python3
"""The sync tests' independent CalDAV client, "the phone": python3-caldav and
python3-icalendar, nothing of Brimla. Reads one JSON request per line on stdin,
answers one JSON line on stdout.

Usage: phone.py SERVER_URL USER PASSWORD COLLECTION_URL
Requests: {"op": "list"} | {"op": "create", "uid", "summary", ...} | {"op": "update", "uid", ...}
          | {"op": "delete", "uid"} | {"op": "raw", "uid"} | {"op": "put_raw", "name", "text"}
          | {"op": "get_raw", "name"}
"""

import datetime
import json
import sys
import traceback
import uuid

import caldav
import icalendar

server, user, password, collection = sys.argv[1:5]
client = caldav.DAVClient(server, username=user, password=password)
calendar = client.calendar(url=collection)


def utc(text):
    return datetime.datetime.fromisoformat(text).astimezone(datetime.timezone.utc)


def now():
    return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)


def todos():
    found = {}
    for item in calendar.todos(include_completed=True):
        component = item.icalendar_instance.walk("VTODO")[0]
        found[str(component["UID"])] = item
    return found


def todo_of(item):
    return item.icalendar_instance.walk("VTODO")[0]


def parent_of(component):
    links = component.get("RELATED-TO")
    if links is None:
        return None
    for link in links if isinstance(links, list) else [links]:
        kind = str(link.params.get("RELTYPE", "PARENT")).upper()
        if kind == "PARENT":
            return str(link)
    return None


def describe(item):
    component = todo_of(item)
    completed = component.get("COMPLETED")
    order = component.get("X-APPLE-SORT-ORDER")
    return {
        "uid": str(component["UID"]),
        "summary": str(component.get("SUMMARY", "")),
        "status": str(component.get("STATUS", "")),
        "completed": str(component.get("STATUS", "")).upper() == "COMPLETED",
        "completed_utc": completed.dt.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ") if completed else None,
        "parent": parent_of(component),
        "order": int(str(order)) if order is not None else 0,
        "description": str(component["DESCRIPTION"]) if "DESCRIPTION" in component else None,
        "due": component["DUE"].to_ical().decode() if "DUE" in component else None,
        "alarms": len(component.walk("VALARM")),
        "x_colour": str(component["X-PHONE-COLOUR"]) if "X-PHONE-COLOUR" in component else None,
        "sequence": int(component.get("SEQUENCE", 0)),
        "href": str(item.url),
    }


def set_parent(component, parent):
    links = component.get("RELATED-TO")
    kept = []
    if links is not None:
        for link in links if isinstance(links, list) else [links]:
            if str(link.params.get("RELTYPE", "PARENT")).upper() != "PARENT":
                kept.append(link)
        del component["RELATED-TO"]
    for link in kept:
        component.add("RELATED-TO", link)
    if parent:
        component.add("RELATED-TO", parent, parameters={"RELTYPE": "PARENT"})


def apply(component, request):
    stamp = utc(request["modified"]) if "modified" in request else now()
    if "summary" in request:
        component["SUMMARY"] = icalendar.vText(request["summary"])
    if "complete" in request:
        for key in ("STATUS", "COMPLETED"):
            if key in component:
                del component[key]
        if request["complete"]:
            component.add("STATUS", "COMPLETED")
            component.add("COMPLETED", utc(request["completed_at"]) if "completed_at" in request else stamp)
        else:
            component.add("STATUS", "NEEDS-ACTION")
    if "parent" in request:
        set_parent(component, request["parent"])
    if "order" in request:
        if "X-APPLE-SORT-ORDER" in component:
            del component["X-APPLE-SORT-ORDER"]
        component.add("X-APPLE-SORT-ORDER", str(request["order"]))
    if "description" in request:
        if "DESCRIPTION" in component:
            del component["DESCRIPTION"]
        component.add("DESCRIPTION", request["description"])
    for key in ("LAST-MODIFIED", "DTSTAMP"):
        if key in component:
            del component[key]
    component.add("LAST-MODIFIED", stamp)
    component.add("DTSTAMP", stamp)


def handle(request):
    op = request["op"]
    if op == "list":
        return sorted((describe(item) for item in todos().values()), key=lambda t: t["uid"])
    if op == "create":
        cal = icalendar.Calendar()
        cal.add("PRODID", "-//Phone//Tasks 1.0//EN")
        cal.add("VERSION", "2.0")
        component = icalendar.Todo()
        component.add("UID", request.get("uid") or str(uuid.uuid4()))
        component.add("CREATED", utc(request["created"]) if "created" in request else now())
        if "due" in request:
            component.add("DUE", datetime.date.fromisoformat(request["due"]))
        if "colour" in request:
            component.add("X-PHONE-COLOUR", request["colour"])
        if request.get("alarm"):
            alarm = icalendar.Alarm()
            alarm.add("ACTION", "DISPLAY")
            alarm.add("DESCRIPTION", "Reminder")
            alarm.add("TRIGGER", datetime.timedelta(minutes=-15))
            component.add_component(alarm)
        apply(component, {"complete": False, **request})
        cal.add_component(component)
        calendar.save_todo(cal.to_ical().decode())
        return str(component["UID"])
    if op == "update":
        item = todos()[request["uid"]]
        apply(todo_of(item), request)
        item.save()
        return None
    if op == "delete":
        todos()[request["uid"]].delete()
        return None
    if op == "raw":
        return todos()[request["uid"]].data
    if op == "put_raw":
        answer = client.put(collection.rstrip("/") + "/" + request["name"], request["text"],
                            {"Content-Type": "text/calendar; charset=utf-8"})
        return answer.status
    if op == "get_raw":
        answer = client.request(collection.rstrip("/") + "/" + request["name"], "GET")
        if answer.status != 200:
            return None
        return answer.raw.decode() if isinstance(answer.raw, bytes) else str(answer.raw)
    raise ValueError("unknown op " + op)


for line in sys.stdin:
    try:
        answer = json.dumps({"ok": handle(json.loads(line))})
    except Exception as error:  # the test reads the reason
        answer = json.dumps({"error": "".join(traceback.format_exception_only(type(error), error)).strip()})
    sys.stdout.write(answer + "\n")
    sys.stdout.flush()
