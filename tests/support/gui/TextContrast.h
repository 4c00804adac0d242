#pragma once
// How well a text reads on what it is drawn on: the contrast ratio of the
// Web Content Accessibility Guidelines (1 to 21; body text needs 4.5), of a
// label's text colour as its style gives it on the ground it is drawn on.

#include <gdkmm/texture.h>
#include <gtkmm/label.h>

/// The contrast ratio of two colours given as 0..1 channels.
double contrastRatio(double red1, double green1, double blue1, double red2, double green2, double blue2);

/// The contrast of `label`'s text colour on its ground in `shot`, a
/// screenshot of `root` (which holds the label): the ground is the commonest
/// colour in the label's box.
double textContrast(Gtk::Label& label, Gtk::Widget& root, const Glib::RefPtr<Gdk::Texture>& shot);
