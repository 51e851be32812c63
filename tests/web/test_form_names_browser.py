#!/usr/bin/env python3
"""The form a writer's button sends, in headless Chromium clicked with the mouse: whatever the
form's name, also one that names a property of the page's form list (length, item, toString, ...),
a place in it (0) or nothing (the empty name), the button sends that form and no other; an element
id the writers name reaches its element. A button whose name is not written as pages write it
(document.forms.<name>) sends its form also where other elements of the page hide the document's
form list and globals (forms named forms, document, Object, ...) and a control of the form hides
the form's submit.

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
# list (0) finds the other.
PAGE = """<html><head><title>names</title></head><body>
<form name='other' id='other' action='sent.html'><input type='hidden' name='which' value='other'></form>
%(hiding)s
<form name='%(name)s' action='sent.html'><input type='hidden' name='which' value='named'>%(inner)s</form>
%(button)s
<input type='text' id='%(name)s'>
%(yellow)s
</body></html>"""

# Names every script can write bare that the form list never answers by a property of its own.
ORDINARY_NAMES = ["form1", "_f2", "sent"]
# Names that are no script names: quoted, and still the form of that name.
QUOTED_NAMES = ["0", "1f", "my-form", "a'b\"c", "</script>", ""]
# Elements that hide what a script reaches by a bare word or through a form: the document answers
# document, forms, Object, ... by the form or image of that name, and a form answers submit,
# getAttribute, ... by its control of that name.
HIDING = "".join("<form name='%s' action='sent.html'><input type='hidden' name='which' value='%s'></form>"
                 "<img name='%s' alt=''>" % (n, n, n)
                 for n in ("forms", "document", "Object", "HTMLFormElement", "Document", "window", "self"))
INNER = "".join("<input type='hidden' name='%s'>" % n
                for n in ("submit", "getAttribute", "constructor", "closest", "querySelectorAll", "name"))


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

    def sent_by_button(self, name, button, yellow, hostile=False):
        """The `which` value the page's button sends when clicked: 'named' for the form of that
        name. A hostile page holds the elements that hide the document's and the form's own."""
        b = self.browser
        page = os.path.join(self.folder, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(PAGE % {"name": html.escape(name, quote=True), "button": button, "yellow": yellow,
                            "hiding": HIDING if hostile else "", "inner": INNER if hostile else ""})
        b.open("file://" + page)
        # The id the yellow-box script names is the element's, whatever its name.
        if yellow:
            self.assertTrue(b.evaluate("window.x === document.getElementById(%s) && window.x !== null"
                                       % json.dumps(name)))
        box = b.evaluate("(() => { const r = document.querySelector('div[onclick]').getBoundingClientRect();"
                         " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        b.events.clear()
        # A press and release of the mouse's left button on the button: either its handler throws,
        # or the form it sends loads.
        for kind in ("mousePressed", "mouseReleased"):
            b.page("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                "clickCount": 1})
        event = b.wait_for_event("Page.loadEventFired", "Runtime.exceptionThrown")
        if event["method"] == "Runtime.exceptionThrown":
            return "error: " + event["params"]["exceptionDetails"].get("exception", {}).get("description", "")
        return dict(urllib.parse.parse_qsl(urllib.parse.urlparse(b.evaluate("location.href")).query)).get("which")

    def test_each_button_sends_the_form_it_names(self):
        # A name written as pages write it is sent on a page that hides nothing (the writers refuse
        # the names that would hide it: test_form_writers.py); every other name on any page.
        names = [(name, False) for name in ORDINARY_NAMES]
        names += [(name, True) for name in self.property_names() + QUOTED_NAMES]
        for name, hostile in names:
            for layout in (D, L):
                # An empty id is no element's: the empty name has no yellow-box script.
                yellow = write(layout, "yellow", name) if name else ""
                for writer, args in (("submit", (name, "Go", "80")), ("green_button", ("Go", "80", name))):
                    with self.subTest(name=name, layout="DL"[layout], writer=writer):
                        button = write(layout, writer, *args)
                        self.assertEqual(self.sent_by_button(name, button, yellow, hostile), "named", button)


if __name__ == "__main__":
    test_form_writers.PROBE = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=1)
