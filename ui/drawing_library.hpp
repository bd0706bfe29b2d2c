// Cairo, Pango and the GLib object calls the toolkit makes, opened at the first drawing or
// text measure rather than at start: the drawing stack is some thirty libraries, and a host
// that nobody is looking at never needs them. The toolkit calls these functions by their own
// names; inside namespace ui the names are objects that call through one table, filled when
// the library is first needed. Types, constants and macros come from the headers as usual.
#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <pango/pangocairo.h>

// Every function of the drawing stack the toolkit calls. A call missing here still compiles
// (the header declares it) but leaves the program linked to the library, which the link of
// the command line program refuses.
#define UI_DRAWING_FUNCTIONS(X)                 \
    X(cairo_arc)                                \
    X(cairo_clip)                               \
    X(cairo_close_path)                         \
    X(cairo_copy_path)                          \
    X(cairo_create)                             \
    X(cairo_curve_to)                           \
    X(cairo_destroy)                            \
    X(cairo_fill)                               \
    X(cairo_font_options_create)                \
    X(cairo_font_options_destroy)               \
    X(cairo_font_options_set_antialias)         \
    X(cairo_font_options_set_hint_metrics)      \
    X(cairo_font_options_set_hint_style)        \
    X(cairo_format_stride_for_width)            \
    X(cairo_get_dash)                           \
    X(cairo_get_dash_count)                     \
    X(cairo_get_line_cap)                       \
    X(cairo_get_line_join)                      \
    X(cairo_get_line_width)                     \
    X(cairo_get_matrix)                         \
    X(cairo_get_miter_limit)                    \
    X(cairo_get_source)                         \
    X(cairo_glyph_path)                         \
    X(cairo_identity_matrix)                    \
    X(cairo_image_surface_create)               \
    X(cairo_image_surface_create_for_data)      \
    X(cairo_line_to)                            \
    X(cairo_move_to)                            \
    X(cairo_new_path)                           \
    X(cairo_new_sub_path)                       \
    X(cairo_paint_with_alpha)                   \
    X(cairo_path_destroy)                       \
    X(cairo_pattern_get_rgba)                   \
    X(cairo_pop_group_to_source)                \
    X(cairo_push_group)                         \
    X(cairo_rectangle)                          \
    X(cairo_restore)                            \
    X(cairo_rotate)                             \
    X(cairo_save)                               \
    X(cairo_scale)                              \
    X(cairo_scaled_font_destroy)                \
    X(cairo_scaled_font_reference)              \
    X(cairo_set_dash)                           \
    X(cairo_set_line_cap)                       \
    X(cairo_set_line_join)                      \
    X(cairo_set_line_width)                     \
    X(cairo_set_miter_limit)                    \
    X(cairo_set_scaled_font)                    \
    X(cairo_set_source_rgba)                    \
    X(cairo_status)                             \
    X(cairo_status_to_string)                   \
    X(cairo_stroke)                             \
    X(cairo_surface_destroy)                    \
    X(cairo_surface_flush)                      \
    X(cairo_surface_status)                     \
    X(cairo_translate)                          \
    X(g_object_unref)                           \
    X(g_type_check_instance_cast)               \
    X(pango_attr_foreground_alpha_new)          \
    X(pango_attr_foreground_new)                \
    X(pango_attr_insert_hyphens_new)            \
    X(pango_attr_list_insert)                   \
    X(pango_attr_list_new)                      \
    X(pango_attr_list_unref)                    \
    X(pango_cairo_context_set_font_options)     \
    X(pango_cairo_context_set_resolution)       \
    X(pango_cairo_font_get_scaled_font)         \
    X(pango_cairo_font_get_type)                \
    X(pango_cairo_font_map_new)                 \
    X(pango_cairo_show_layout)                  \
    X(pango_cairo_update_context)               \
    X(pango_context_set_matrix)                 \
    X(pango_font_description_free)              \
    X(pango_font_description_new)               \
    X(pango_font_description_set_absolute_size) \
    X(pango_font_description_set_family)        \
    X(pango_font_description_set_weight)        \
    X(pango_font_map_create_context)            \
    X(pango_layout_context_changed)             \
    X(pango_layout_get_extents)                 \
    X(pango_layout_get_iter)                    \
    X(pango_layout_get_unknown_glyphs_count)    \
    X(pango_layout_iter_free)                   \
    X(pango_layout_iter_get_baseline)           \
    X(pango_layout_iter_get_run_extents)        \
    X(pango_layout_iter_get_run_readonly)       \
    X(pango_layout_iter_next_run)               \
    X(pango_layout_new)                         \
    X(pango_layout_set_attributes)              \
    X(pango_layout_set_ellipsize)               \
    X(pango_layout_set_font_description)        \
    X(pango_layout_set_height)                  \
    X(pango_layout_set_text)                    \
    X(pango_layout_set_width)                   \
    X(pango_layout_set_wrap)

namespace ui {

struct DrawingLibrary {
#define UI_DRAWING_POINTER(name) decltype(&::name) name = nullptr;
    UI_DRAWING_FUNCTIONS(UI_DRAWING_POINTER)
#undef UI_DRAWING_POINTER
};

// The table, filled on first use. Throws std::runtime_error naming the library and why it
// could not be opened or lacks a function; a later call tries again.
const DrawingLibrary& drawingLibrary();
// Opens `soname` and fills a table from it, with the same errors; the handle stays open once
// the table is filled.
DrawingLibrary loadDrawingLibrary(const char* soname);

template <auto Member, class Function>
struct DrawingCall;

// The same parameters as the library's own function, so arguments convert as they would.
template <auto Member, class R, class... Args>
struct DrawingCall<Member, R (*)(Args...)> {
    R operator()(Args... args) const { return (drawingLibrary().*Member)(args...); }
};

// Being objects, not functions, these names also keep argument-dependent lookup from
// finding the library's own declarations in the global namespace.
#define UI_DRAWING_CALL(name) inline constexpr DrawingCall<&DrawingLibrary::name, decltype(&::name)> name{};
UI_DRAWING_FUNCTIONS(UI_DRAWING_CALL)
#undef UI_DRAWING_CALL

}  // namespace ui
