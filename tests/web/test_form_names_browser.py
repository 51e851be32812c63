#!/usr/bin/env python3
"""The form a writer's button sends, in headless Chromium: whatever the form's name, also one
that names a property of the page's form list (length, item, toString, ...) or a place in it (0),
the button sends that form and no other; an element id the writers name reaches its element.

usage: test_form_names_browser.py <form_writer_probe>
"""

import html
import json
import os
import shutil
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import Browser  # noqa: E402
from test_form_writers import D, L, write  # noqa: E402
import test_form_writers  # noqa: E402

# A page of two forms: the one the button names comes second, so a name read as a place in the
# list (0) finds the other. A script error in the button's handler is kept, so a button that
# throws fails at once instead of waiting for a page that never loads.
PAGE = """<html><head><title>names</title></head><body>
<script>window.onerror = function (message) { window.handler_error = String(message); };</script>
<form name='other' id='other' action='sent.html'><input type='hidden' name='which' value='other'></form>
<form name='%(name)s' action='sent.html'><input type='hidden' name='which' value='named'></form>
%(button)s
<input type='text' id='%(name)s'>
%(yellow)s
</body></html>"""

# Names every script can write bare that the form list never answers by a property of its own.
ORDINARY_NAMES = ["form1", "_f2", "sent"]
# Names that are no script names: quoted, and still the form of that name.
QUOTED_NAMES = ["0", "1f", "my-form", "a'b\"c", "</script>"]


class ButtonsInBrowser(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="norv-form-names-")
        with open(os.path.join(cls.folder, "sent.html"), "w") as f:
            f.write("<html><body>sent</body></html>")
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def property_names(self):
        """The names, written as a script writes a name bare, by which the browser's form list
        answers a property of its own or of every object."""
        b = self.browser
        b.open("about:blank")
        names = b.evaluate("[HTMLCollection.prototype, Object.prototype].flatMap(p => Object.getOwnPropertyNames(p))"
                           ".filter(n => /^[A-Za-z_][A-Za-z0-9_]*$/.test(n))")
        # The list the issue was seen with is among them, or the browser is not the one meant.
        for name in ("length", "item", "namedItem", "constructor", "__proto__", "toString", "valueOf"):
            self.assertIn(name, names)
        return sorted(set(names))

    def sent_by_button(self, name, button, yellow):
        """The `which` value the page's button sends: 'named' for the form of that name."""
        b = self.browser
        page = os.path.join(self.folder, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(PAGE % {"name": html.escape(name, quote=True), "button": button, "yellow": yellow})
        b.open("file://" + page)
        # The id the yellow-box script names is the element's, whatever its name.
        self.assertTrue(b.evaluate("window.x === document.getElementById(%s) && window.x !== null" % json.dumps(name)))
        b.events.clear()
        # The handler runs, and reports its error, within the click; the form's page loads later.
        error = b.evaluate("(() => { document.querySelector('div[onclick]').click(); return window.handler_error || ''; })()")
        if error:
            return "error: " + error
        b.wait_for_event("Page.loadEventFired")
        return dict(urllib.parse.parse_qsl(urllib.parse.urlparse(b.evaluate("location.href")).query)).get("which")

    def test_each_button_sends_the_form_it_names(self):
        for name in self.property_names() + ORDINARY_NAMES + QUOTED_NAMES:
            for layout in (D, L):
                yellow = write(layout, "yellow", name)
                for writer, args in (("submit", (name, "Go", "80")), ("green_button", ("Go", "80", name))):
                    with self.subTest(name=name, layout="DL"[layout], writer=writer):
                        button = write(layout, writer, *args)
                        self.assertEqual(self.sent_by_button(name, button, yellow), "named", button)


if __name__ == "__main__":
    test_form_writers.PROBE = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=1)
