#!/usr/bin/env python3
"""The form HTML writers of forms_library, byte for byte, in both layouts.

usage: test_form_writers.py <form_writer_probe>
The probe calls the writer named by POST "w" with POST a1..a7 and "flags"; the layout follows
the request's LOW_RES_SCREEN flag. D is the desktop layout, L the low-resolution one.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_driver as web  # noqa: E402

PROBE = None
D, L = 0, 1
GREY = "<font color='#AAAAAA'>"


def run_writer(low_res, writer, *args, flags=0):
    post = [("w", writer), ("flags", str(flags))] + [("a%d" % (i + 1), a) for i, a in enumerate(args)]
    return web.run(PROBE, web.get_and_post_text(low_res=low_res, post=post))


def write(low_res, writer, *args, flags=0):
    r = run_writer(low_res, writer, *args, flags=flags)
    assert r.status == 0, r
    return r.stdout.decode("utf-8")


def text_input(autofocus="", cls="finput", value="v"):
    return "<input %s type='text' class='%s' id='n' name='n' size='12' value='%s'>" % (autofocus, cls, value)


def radio_input(value="c", checked="checked"):
    return "<input type='radio' id='n:%s' name='n' value='%s' %s>" % (value, value, checked)


def radio_table(radio=None, cls="fradio", title="T"):
    return ("<table><tr><td valign='top' class='%s'>%s</td><td style='padding-top: 3px' class='%s'>%s</td></tr></table>"
            % (cls, radio or radio_input(), cls, title))


BOX = "<input type='checkbox' id='n' name='n' checked>"
SELECT = "<select class='finput' id='n' name='n'><option>a</option><option selected>b</option><option>b</option></select>"
OPTIONS = "<option>a</option><option>b</option><option>b</option>"
SPAN = "<span class='gwatermark' style='padding-left: 8px'>x</span>"
TEXTAREA = "<textarea  id='n' name='n' class='finput' rows='3' cols = '40'>v</textarea></td></tr>"
GREEN_DESKTOP = ("<div onclick=\"%s\" class='greenbuttondesktop' style='line-height: 25px; min-width: %spx;' "
                 "align='center'>Go</div>")
GREEN_MOBILE = ("<div onclick=\"%s\" class='greenbuttonmobile' style='line-height: 24px; padding-left: 20px; "
                "padding-right: 20px' align='center'>Go</div>")
SUBMIT = "document.forms.form.submit()"


class Writers(unittest.TestCase):
    def check_table(self, writer, cases):
        for layout, flags, args, expected in cases:
            with self.subTest(writer=writer, layout="DL"[layout], flags=flags, args=args):
                self.assertEqual(write(layout, writer, *args, flags=flags), expected)

    def test_form_text(self):
        a = ("P", "n", "12", "v", "")
        cell = "<tr><td valign='top' class='fprompt'>P"
        self.check_table("text", [
            (D, 0, a, cell + "</td><td>" + text_input() + "</td></tr>"),
            (L, 0, a, cell + "</td><td>" + text_input() + "</td></tr>"),
            (D, 1, a, cell + "</td><td valign='middle'></td><td>" + text_input() + "</td></tr>"),
            (D, 256, a, cell + "</td><td valign='middle'>" + GREY + " *</font></td><td>" + text_input() + "</td></tr>"),
            (L, 1 + 256, a, cell + GREY + " *</font></td><td>" + text_input() + "</td></tr>"),
            (D, 2, a, "<td valign='top' class='fprompt'>P</td><td>" + text_input() + "</td>"),
            (L, 8, a, "<tr><td valign='top' class='fprompt'><br>P<br>" + text_input() + "</td></tr>"),
            (D, 8, a, cell + "</td><td>" + text_input() + "</td></tr>"),
            (D, 128, a, "<tr><td valign='top' class='fprompt_error'>P</td><td>" + text_input(cls="finput_error")
             + "</td></tr>"),
            (D, 512, a, cell + "</td><td>" + text_input("autofocus") + "</td></tr>"),
            (D, 1024, a, cell + "</td></tr><tr><td>" + text_input() + "</td></tr>"),
            (L, 1024, a, cell + "</td></tr><tr><td>" + text_input() + "</td></tr>"),
            (D, 4096, a, cell + "<br>" + text_input() + "</td></tr>"),
            (L, 4096, a, cell + "</td><td>" + text_input() + "</td></tr>"),
            (D, 0, ("P", "n", "12", "v", "x"), cell + "</td><td>" + text_input() + SPAN + "</td></tr>"),
        ])

    def test_form_dropdown(self):
        a = ("P", "n", OPTIONS, "b", "")
        cell = "<tr><td  class='fprompt'>P"
        self.check_table("dropdown", [
            (D, 0, a, cell + "</td><td>" + SELECT + "</td></tr>"),
            (D, 0, ("P", "n", OPTIONS, "c", ""), cell + "</td><td><select class='finput' id='n' name='n'>" + OPTIONS
             + "</select></td></tr>"),
            (D, 0, ("P", "n", OPTIONS, "", ""), cell + "</td><td><select class='finput' id='n' name='n'>" + OPTIONS
             + "</select></td></tr>"),
            (L, 8, a, "<tr><td  colspan='3'  class='fprompt'><br>P<br>" + SELECT + "</td></tr>"),
            (D, 256, a, cell + "</td><td>" + SELECT + "</td></tr>"),
            (D, 1 + 256, a, cell + "</td><td>" + GREY + " *</font></td><td>" + SELECT + "</td></tr>"),
            (L, 1 + 256, a, cell + GREY + " *</font></td><td>" + SELECT + "</td></tr>"),
            (D, 512, a, cell + "</td><td><select autofocus " + SELECT[len("<select "):] + "</td></tr>"),
            (D, 4096, a, cell + "<br>" + SELECT + "</td></tr>"),
            (D, 1024, a, cell + "</td><td>" + SELECT + "</td></tr>"),
            (D, 2 + 128, ("P", "n", OPTIONS, "b", "x"), "<td  class='fprompt_error'>P</td><td>"
             + SELECT.replace("'finput'", "'finput_error'") + SPAN + "</td>"),
        ])

    def test_form_radio(self):
        a = ("P", "n", "c", "T", "c", "")
        self.check_table("radio", [
            (L, 32, a, "<tr><td style='font-size: 2pt'>&nbsp;</td></tr><tr><td><table><tr><td>" + radio_input()
             + "</td><td class='fprompt'>P</td></tr></table></td></tr>"),
            (L, 32 + 2, a, "<td><table><tr><td>" + radio_input() + "</td><td class='fprompt'>P</td></tr></table></td>"),
            (L, 4, a, "<tr><td class='fprompt'>P</td><td>" + radio_input() + "<span class='fradio'>T</span></tr>"),
            (L, 0, a, "<tr><td style='font-size: 4pt;'>&nbsp;</td></tr><tr><td class='fprompt'>P</td></tr><tr>"
             "<td class='fradio' style='font-size: 4pt;'><br> " + radio_table() + "</td></tr>"),
            (D, 0, a, "<tr><td class='fprompt'>P</td><td >" + radio_table() + "</td></tr>"),
            (D, 0, ("", "n", "c", "T", "c", ""), "<tr><td></td><td >" + radio_table() + "</td></tr>"),
            (D, 1024, ("", "n", "c", "T", "c", ""), "<tr><td >" + radio_table() + "</td></tr>"),
            (D, 1, a, "<tr><td class='fprompt'>P</td>" + "<td>" + GREY + "</font></td><td >" + radio_table()
             + "</td></tr>"),
            (D, 1024, a, "<tr><td class='fprompt'>P</td></tr><tr><td >" + radio_table() + "</td></tr>"),
            (D, 2 + 128, ("P", "n", "c", "T", "x", "x"), "<td class='fprompt_error'>P</td><td >"
             + radio_table(radio_input(checked=""), cls="fradio_error") + SPAN + "</td>"),
            (D, 0, ("P", "n", "", "T", "T", ""), "<tr><td class='fprompt'>P</td><td >"
             + radio_table(radio_input("T")) + "</td></tr>"),
        ])

    def test_form_checkbox(self):
        a = ("P", "n", "on", "")
        self.check_table("checkbox", [
            (L, 4, a, "<tr><td style='font-size: 4pt;'>&nbsp;</td></tr><tr><td class='fprompt'>P</td><td valign='top' >"
             + BOX + " </td></tr>"),
            (L, 4 + 1024, a, "<tr><td style='font-size: 4pt;'>&nbsp;</td></tr><tr><td class='fprompt'>P<br>" + BOX
             + " </td></tr>"),
            (L, 4 + 2048 + 2, a, "<td class='fprompt'>P</td><td valign='top' colspan='2' >" + BOX + " </td>"),
            (L, 0, a, "<tr><td style='font-size: 4pt;'>&nbsp;</td></tr><tr><td ><table><tr><td valign='top'>" + BOX
             + "</td><td valign='top' style='padding-top: 3px' class='fprompt'>P</td></tr></table></td></tr>"),
            (L, 1 + 256 + 2 + 2048, ("P", "n", "on", "x"), "<tr><td style='font-size: 4pt;'>&nbsp;</td></tr><tr>"
             "<td colspan='2' ><table><tr><td valign='top'>" + BOX + "</td><td valign='top' style='padding-top: 3px' "
             "class='fprompt'>P" + GREY + "*</font> </td><td valign='top' class='gwatermark' "
             "style='padding-top: 3px; padding-left: 8px'>x</td></td></tr></table></td></tr>"),
            (D, 0, a, "<tr><td valign='top' class='fprompt'>P</td><td>" + BOX + "</td></tr>"),
            (D, 1 + 256 + 128, a, "<tr><td valign='top' class='fprompt_error'>P</td><td>" + GREY + "*</font></td><td>"
             + BOX + "</td></tr>"),
            (D, 1024, a, "<tr><td>" + BOX + "<span class='fprompt'>P</span></td></tr>"),
            (D, 0, ("", "n", "on", "x"), "<tr><td></td><td>" + BOX + SPAN + "</td></tr>"),
            (D, 2, ("P", "n", "yes", ""), "<td valign='top' class='fprompt'>P</td><td>"
             "<input type='checkbox' id='n' name='n' ></td>"),
            (D, 2, ("P", "n", "ON", ""), "<td valign='top' class='fprompt'>P</td><td>"
             "<input type='checkbox' id='n' name='n' ></td>"),
        ])

    def test_form_textarea(self):
        a = ("P", "n", "3", "40", "v")
        self.check_table("textarea", [
            (L, 256 + 512, a, "<tr><td class='fprompt'><br><span style='padding-left: 0px' class='fprompt'>P</span>"
             + GREY + " *</font><br><textarea autofocus id='n' name='n' style='width: 95%' class='finput' rows='3' >v"
             "</textarea></td></tr>"),
            (D, 0, a, "<tr><td class='fprompt'>P<td>" + TEXTAREA),
            (D, 2, a, "<tr><td class='fprompt'>P<td>" + TEXTAREA),
            (D, 1 + 256, a, "<tr><td class='fprompt'>P</td><td>" + GREY + "*</font></td><td>" + TEXTAREA),
            (D, 64 + 1, a, "<tr><td class='fprompt'><br>P" + GREY + "</font><br>" + TEXTAREA),
            (D, 64 + 128 + 512, a, "<tr><td class='fprompt_error'><br>P<br><textarea autofocus id='n' name='n' "
             "class='finput_error' rows='3' cols = '40'>v</textarea></td></tr>"),
            (D, 0, ("P", "n", "3", "40", "\nx"), "<tr><td class='fprompt'>P<td>" + TEXTAREA.replace(">v<", "> \nx<")),
            (D, 0, ("P", "n", "3", "40", ""), "<tr><td class='fprompt'>P<td>" + TEXTAREA.replace(">v<", "><")),
        ])

    def test_password_writers(self):
        row = ("<tr><td class='%s'>P</td><td><input type='password' class='%s' id='n' name='n' size='12' "
               "value='v'></td></tr>\n")
        self.check_table("password", [
            (D, 0, ("P", "n", "12", "v"), row % ("fprompt", "finput")),
            (L, 128 + 1 + 256 + 2, ("P", "n", "12", "v"), row % ("fprompt_error", "finput_error")),
        ])
        desktop = ("<tr><td><span class='%s'>P</span></td><td>" + GREY + "*</font></td><td><input %s "
                   "type='password' class='%s' id='n' name='n' size='12' value=''></td></tr>\n")
        self.check_table("passwordx", [
            (D, 0, ("*", "P", "n", "12", "0", "0"), desktop % ("fprompt", "", "finput")),
            (D, 0, ("*", "P", "n", "12", "1", "1"), desktop % ("fprompt_error", "autofocus", "finput_error")),
            (L, 0, ("*", "P", "n", "12", "0", "1"), "<tr><td><br><span class='fprompt'>P</span>" + GREY
             + " *</font></td></tr><tr><td class='fprompt'><input autofocus type='password' class='finput' id='n' "
             "name='n' size='12' value=''></td></tr>\n"),
            (L, 0, ("*", "P", "n", "12", "1", "0"), "<tr><td><br><span class='fprompt_error'>P</span>" + GREY
             + " *</font></td></tr><tr><td class='fprompt_error'><input  type='password' class='finput_error' id='n' "
             "name='n' size='12' value=''></td></tr>\n"),
        ])

    def test_hidden_end_and_buttons(self):
        for layout in (D, L):
            self.check_table("hidden", [
                (layout, 0, ("n", ""), "<input type='hidden' name='n' id='n'>"),
                (layout, 0, ("n", "v"), "<input type='hidden' name='n' id='n' value='v'>\n"),
            ])
            self.check_table("end", [(layout, 0, (), "</table></form>")])
        row = "<tr><td></td><td><br><br>%s</td></tr>"
        self.check_table("submit", [
            (D, 0, ("form", "Go", "110"), row % (GREEN_DESKTOP % (SUBMIT, "93.5"))),
            (D, 0, ("form", "Go", "80"), row % (GREEN_DESKTOP % (SUBMIT, "68"))),
            (L, 0, ("form", "Go", "110"), row % (GREEN_MOBILE % SUBMIT)),
        ])
        self.check_table("submit_with_check", [
            (D, 0, ("form", "Go", "110"), row % (GREEN_DESKTOP % ("check_input()", "93.5"))),
            (L, 0, ("form", "Go", "110"), row % (GREEN_MOBILE % "check_input()")),
        ])
        self.check_table("green_button", [
            (D, 0, ("Go", "10", "f2"), GREEN_DESKTOP % ("document.forms.f2.submit()", "8.5")),
            (L, 0, ("Go", "10", "f2"), GREEN_MOBILE % "document.forms.f2.submit()"),
        ])
        self.check_table("check_button", [
            (D, 0, ("Go", "200", "f2"), GREEN_DESKTOP % ("check_input()", "170")),
            (L, 0, ("Go", "200", "f2"), GREEN_MOBILE % "check_input()"),
        ])

    def test_yellow_input_boxes(self):
        for layout in (D, L):
            out = write(layout, "yellow", "amount")
            self.assertTrue(out.startswith(' <script>var x = document.getElementById("amount");'), out)
            self.assertTrue(out.endswith(" </script> <style>textarea:focus, select:focus, input:focus "
                                         "{outline: none;}\t </style>"), out)
            for piece in ["form.elements", "'select-one'", "'#cccccc'", "'red'", "addEventListener('focus', x1, true)"]:
                self.assertIn(piece, out)
            self.assertNotIn("\n", out)

    def test_typed_values_are_escaped_and_definition_texts_are_not(self):
        typed = "<a href=\"x\">&it's"
        safe = "&lt;a href=&quot;x&quot;&gt;&amp;it&#39;s"
        cases = [
            ("text", ("<b>P</b>", "n", "12", typed, "<i>x</i>")),
            ("textarea", ("<b>P</b>", "n", "3", "40", typed)),
            ("password", ("<b>P</b>", "n", "12", typed)),
            ("hidden", ("n", typed)),
        ]
        for writer, args in cases:
            for layout in (D, L):
                with self.subTest(writer=writer, layout=layout):
                    out = write(layout, writer, *args)
                    self.assertIn(safe, out)
                    self.assertNotIn(typed, out)
                    if writer != "hidden":
                        self.assertIn("<b>P</b>", out)
        self.assertIn("<i>x</i></span>", write(D, "text", "P", "n", "12", "v", "<i>x</i>"))

    def test_every_attribute_is_escaped(self):
        """Names, radio codes and form names stand in quoted attributes: written escaped, whatever
        the layout, they come back from the browser as given."""
        name, code = "n'\"<&>", "it's <b>"
        safe_name, safe_code = "n&#39;&quot;&lt;&amp;&gt;", "it&#39;s &lt;b&gt;"
        cases = [
            ("text", ("P", name, "12", "v", ""), [safe_name]),
            ("dropdown", ("P", name, OPTIONS, "b", ""), [safe_name]),
            ("radio", ("P", name, code, "T", code, ""), ["id='%s:%s'" % (safe_name, safe_code),
                                                         "value='%s' checked" % safe_code]),
            ("radio", ("P", name, "", code, "", ""), ["value='%s' " % safe_code]),
            ("checkbox", ("P", name, "on", ""), [safe_name]),
            ("textarea", ("P", name, "3", "40", "v"), [safe_name]),
            ("password", ("P", name, "12", "v"), [safe_name]),
            ("passwordx", ("*", "P", name, "12", "0", "0"), [safe_name]),
            ("hidden", (name, ""), [safe_name]),
            ("hidden", (name, "v"), [safe_name]),
            ("submit", (name, "Go", "80"), ["=== 'n\\x27\\x22\\x3c\\x26\\x3e')"]),
            ("green_button", ("Go", "80", name), ["=== 'n\\x27\\x22\\x3c\\x26\\x3e')"]),
        ]
        for writer, args, pieces in cases:
            for layout in (D, L):
                with self.subTest(writer=writer, layout="DL"[layout], args=args):
                    out = write(layout, writer, *args, flags=32 if writer == "radio" and layout == L else 0)
                    for piece in pieces:
                        self.assertIn(piece, out)
                    self.assertNotIn(name, out)
                    self.assertNotIn("value='it's", out)

    def test_names_in_script(self):
        """A form name in a button's onclick and an element id in the <script> block: a name a script
        may write bare is written bare, as every page's form1 is; any other, and a form name the form
        list answers by a property of its own, is a quoted script string, which whatever it holds
        cannot end the string, the attribute or the block, compared with the name of each of the
        page's forms (test_form_names_browser.py sends them)."""
        found = ("for (var a = this.closest(':root').querySelectorAll('form'), i = 0; a[i]; i++) "
                 "if (this.getAttribute.call(a[i], 'name') === %s) "
                 "{ ({}).constructor.getPrototypeOf(a[i]).submit.call(a[i]); break; }")
        cases = [("form1", "document.forms.form1.submit()", '"form1"'),
                 ("_f2", "document.forms._f2.submit()", '"_f2"'),
                 ("length", found % "'length'", '"length"'),
                 ("__proto__", found % "'__proto__'", '"__proto__"')]
        cases += [(name, found % quoted, quoted) for name, quoted in [
            ("x;alert(1)//", "'x\\x3balert\\x281\\x29\\x2f\\x2f'"),
            ("x;alert(document.cookie)//", "'x\\x3balert\\x28document\\x2ecookie\\x29\\x2f\\x2f'"),
            ("a'b\"c\\d", "'a\\x27b\\x22c\\x5cd'"),
            ("</script><b>&amp;", "'\\x3c\\x2fscript\\x3e\\x3cb\\x3e\\x26amp\\x3b'"),
            ("\u00e9t\u00e9 x\ny", "'\u00e9t\u00e9\\x20x\\x0ay'"),
            ("1f", "'1f'"), ("my-form", "'my\\x2dform'"), ("", "''")]]
        for name, script, element in cases:
            for layout in (D, L):
                with self.subTest(name=name, layout="DL"[layout]):
                    for out in (write(layout, "submit", name, "Go", "80"), write(layout, "green_button", "Go", "80", name)):
                        self.assertIn("<div onclick=\"%s\" " % script, out)
                    out = write(layout, "yellow", name)
                    self.assertTrue(out.startswith(" <script>var x = document.getElementById(%s);" % element), out)
                    self.assertEqual(out.count("</script>"), 1, out)

    def test_names_that_would_hide_a_button_s_form_are_refused(self):
        """A form named forms or document hides the page's form list from every button written
        document.forms.<name>.submit(), and an input named submit hides its form's submit: a writer
        given such a name stops the page with a message and status 1, and writes no button and no
        input. Other spellings (Forms, submit2) are ordinary names."""
        form = "A form named '%s' hides the page's forms from every button: give the form another name.<br>"
        submit = "An input named 'submit' hides its form's submit from the form's button: give the input another name.<br>"
        cases = [("submit", (n, "Go", "80"), form % n) for n in ("forms", "document")]
        cases += [("green_button", ("Go", "80", n), form % n) for n in ("forms", "document")]
        cases += [
            ("text", ("P", "submit", "12", "v", ""), submit),
            ("dropdown", ("P", "submit", OPTIONS, "b", ""), submit),
            ("radio", ("P", "submit", "c", "T", "c", ""), submit),
            ("checkbox", ("P", "submit", "on", ""), submit),
            ("textarea", ("P", "submit", "3", "40", "v"), submit),
            ("password", ("P", "submit", "12", "v"), submit),
            ("passwordx", ("*", "P", "submit", "12", "0", "0"), submit),
            ("hidden", ("submit", "v"), submit),
        ]
        for writer, args, message in cases:
            for layout in (D, L):
                with self.subTest(writer=writer, layout="DL"[layout], args=args):
                    r = run_writer(layout, writer, *args)
                    out = r.stdout.decode("utf-8")
                    self.assertEqual(r.status, 1, out)
                    self.assertTrue(out.endswith(message), out)
                    self.assertNotIn("<div", out)
                    self.assertNotIn("<input", out)
                    self.assertNotIn("<select", out)
                    self.assertNotIn("<textarea", out)
        for layout in (D, L):
            self.assertIn("document.forms.Forms.submit()", write(layout, "green_button", "Go", "80", "Forms"))
            self.assertIn("name='submit2'", write(layout, "hidden", "submit2", "v"))

    def test_a_list_whose_options_carry_values_is_marked_by_value(self):
        options = "<option></option><option value=' a  b'> a  b</option><option value='c'>c</option>"
        self.assertEqual(write(D, "dropdown", "P", "n", options, " a  b", "", flags=2),
                         "<td  class='fprompt'>P</td><td><select class='finput' id='n' name='n'><option></option>"
                         "<option selected value=' a  b'> a  b</option><option value='c'>c</option></select></td>")


if __name__ == "__main__":
    PROBE = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=1)
