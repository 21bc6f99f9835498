"""Pairing between two computers as their users see it, each program in a network namespace
of its own on one bridge: B finds A on its browse tab and asks to pair, A's approval page
appears; accepted, both keep the other across a restart and B browses A's shared folders;
declined, B shows the refusal and neither stores anything. B can also add A by address and
port: a wrong port fails the look-up, the right one finds A."""

import os
import unittest

import qv_e2e
from qv_e2e import step, tab

DISCOVERY_LIMIT = 30
PAIRING_LIMIT = 20
A_NAME = "Atlas"
B_NAME = "Birch"
SHARED_FOLDER = "Projects"
SERVER_PORT = 41288
WRONG_PORT = 41299


class PairingTest(unittest.TestCase):
    def setUp(self):
        self.t = qv_e2e.texts("en")
        self.lan, self.homes = qv_e2e.lan_of_two("qvpair", "10.80.0", self.addCleanup)
        shared = os.path.join(self.homes[0], SHARED_FOLDER)
        qv_e2e.write(os.path.join(shared, "plan.txt"), "plan\n")
        qv_e2e.store_preferences(self.homes[0], {
            "alias": A_NAME, "shared_roots_v1": [qv_e2e.shared_root(shared, SHARED_FOLDER)]})
        qv_e2e.store_preferences(self.homes[1], {"alias": B_NAME})

    def start(self, i):
        return qv_e2e.start_on_lan(self.lan, self.homes, i, self.t, self.addCleanup)

    def devices_tab(self, program):
        tab(program, self.t, self.t["devices.devicesLabel"])

    def trusted_list_holds(self, program, name):
        """The devices tab lists `name` among the trusted devices, or none when name is None."""
        self.devices_tab(program)
        if name is None:
            program.find("label", self.t["devices.noPairedDevices"])
        else:
            program.find("list item", name)

    def card(self, program, name, unpaired, limit=DISCOVERY_LIMIT):
        return program.find(name=name + (" *" if unpaired else ""), limit=limit)

    def ask_to_pair(self, b):
        qv_e2e.ask_to_pair(b, A_NAME, self.t, DISCOVERY_LIMIT)

    def approval(self, a):
        page = step("dialog", self.t["devices.pairWithThisDevice"])
        a.find("label", B_NAME, within=[page], limit=PAIRING_LIMIT)
        return page

    def test_accepted_pairing_is_kept_by_both_and_b_browses_a(self):
        a, b = self.start(0), self.start(1)
        self.ask_to_pair(b)
        page = self.approval(a)
        a.press("push button", self.t["devices.approve"], within=[page])
        a.gone("dialog", self.t["devices.pairWithThisDevice"])

        self.card(b, A_NAME, unpaired=False, limit=PAIRING_LIMIT)
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(a.stop(), 0, a.log())

        a, b = self.start(0), self.start(1)
        self.trusted_list_holds(a, B_NAME)
        self.trusted_list_holds(b, A_NAME)
        tab(b, self.t, self.t["browser.browse"])
        self.card(b, A_NAME, unpaired=False)
        b.press(name=A_NAME)
        # The browser opens A's only shared folder: it heads the breadcrumb.
        b.find("push button", SHARED_FOLDER, limit=PAIRING_LIMIT)
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(a.stop(), 0, a.log())

    def test_declined_pairing_shows_the_refusal_and_stores_nothing(self):
        a, b = self.start(0), self.start(1)
        self.ask_to_pair(b)
        page = self.approval(a)
        a.press("push button", self.t["devices.decline"], within=[page])
        refusal = self.t["devices.pairingDeclined"].replace("{name}", A_NAME)
        b.find("alert", refusal, limit=PAIRING_LIMIT)
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(a.stop(), 0, a.log())

        a, b = self.start(0), self.start(1)
        self.card(b, A_NAME, unpaired=True)
        self.trusted_list_holds(a, None)
        self.trusted_list_holds(b, None)
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(a.stop(), 0, a.log())

    def test_adding_a_by_address_needs_the_right_port(self):
        a, b = self.start(0), self.start(1)
        self.devices_tab(b)
        b.press("push button", self.t["devices.pairTrustedDevices"])
        b.press(name=self.t["network.lookUpIpAddress"])
        dialog = step("dialog", self.t["network.addDevice"])
        address = self.lan.address(0)
        b.type_text("%s:%d" % (address, WRONG_PORT), name=self.t["network.addressHint"],
                    within=[dialog])
        b.press("push button", self.t["settings.submit"], within=[dialog])
        b.find("alert", self.t["network.failedToConnect"], within=[dialog],
               limit=PAIRING_LIMIT)
        b.type_text("%s:%d" % (address, SERVER_PORT), name=self.t["network.addressHint"],
                    within=[dialog])
        b.press("push button", self.t["settings.submit"], within=[dialog])
        question = self.t["devices.pairWithName"].replace("{name}", A_NAME)
        b.find("dialog", question, limit=PAIRING_LIMIT)
        self.assertEqual(b.stop(), 0, b.log())
        self.assertEqual(a.stop(), 0, a.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
