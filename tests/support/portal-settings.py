# SPDX-License-Identifier: MIT
'''The desktop portal's settings, as far as the program reads them: the
appearance's colour scheme (0 no preference, 1 dark, 2 light). A python3-dbusmock
template:

  /usr/bin/python3 -m dbusmock --template tests/support/portal-settings.py -p '{"color-scheme": 1}'

SetColourScheme on the mock's own interface changes it and announces the
change as the portal does; SetColourSchemes makes each change of a list in
turn, announcing every one, all before it answers.'''
import dbus

from dbusmock import MOCK_IFACE

SYSTEM_BUS = False
BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Settings'
APPEARANCE = 'org.freedesktop.appearance'

# Read answers the value inside a variant of its own, as the portal's first
# version of the interface did and still does for Read.
READ = '''
if (args[0], args[1]) != ("org.freedesktop.appearance", "color-scheme"):
    raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")
ret = dbus.UInt32(self.colour_scheme, variant_level=1)
'''


def load(mock, parameters):
    mock.colour_scheme = int(parameters.get('color-scheme', 0))
    mock.AddMethods(MAIN_IFACE, [('Read', 'ss', 'v', READ)])


@dbus.service.method(MOCK_IFACE, in_signature='u', out_signature='')
def SetColourScheme(self, value):
    self.colour_scheme = int(value)
    self.EmitSignal(MAIN_IFACE, 'SettingChanged', 'ssv', [APPEARANCE, 'color-scheme', dbus.UInt32(value)])


@dbus.service.method(MOCK_IFACE, in_signature='au', out_signature='')
def SetColourSchemes(self, values):
    for value in values:
        SetColourScheme(self, value)
