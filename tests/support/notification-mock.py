#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Reads and drives the mock notification daemon that with-desktop.sh
# --notify-mock starts on the private session bus.
#
#   notification-mock.py calls              every Notify call so far, as JSON lines
#   notification-mock.py closes             the ids of every CloseNotification call so far, one a line
#   notification-mock.py invoke ID ACTION   the user picks ACTION of notification ID
#   notification-mock.py close ID REASON    the server closes notification ID
import json
import sys

import dbus

NAME = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'


def plain(value):
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.UInt16, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    return value


def main(argv):
    mock = dbus.Interface(dbus.SessionBus().get_object(NAME, PATH), 'org.freedesktop.DBus.Mock')
    if argv[:1] == ['calls']:
        # The mock numbers notifications from 1 in the order of the calls.
        next_id = 1
        for _, method, args in mock.GetCalls():
            if method != 'Notify':
                continue
            app_name, replaces, icon, summary, body, actions, hints, timeout = plain(args)
            ident = replaces if replaces else next_id
            if not replaces:
                next_id += 1
            print(json.dumps({'id': ident, 'app_name': app_name, 'icon': icon, 'summary': summary, 'body': body,
                              'actions': actions, 'hints': hints, 'timeout': timeout}))
        return 0
    if argv[:1] == ['closes']:
        for _, method, args in mock.GetCalls():
            if method == 'CloseNotification':
                print(int(args[0]))
        return 0
    if argv[:1] == ['invoke'] and len(argv) == 3:
        mock.EmitSignal(NAME, 'ActionInvoked', 'us', [dbus.UInt32(int(argv[1])), argv[2]])
        return 0
    if argv[:1] == ['close'] and len(argv) == 3:
        mock.EmitSignal(NAME, 'NotificationClosed', 'uu', [dbus.UInt32(int(argv[1])), dbus.UInt32(int(argv[2]))])
        return 0
    print(__doc__ if __doc__ else 'usage: calls | closes | invoke ID ACTION | close ID REASON', file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
