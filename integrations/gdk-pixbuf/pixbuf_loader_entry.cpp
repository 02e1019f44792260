// The gdk-pixbuf loader module: what gdk-pixbuf-query-loaders reads
// (fill_info) and the incremental load (fill_vtable) that GdkPixbufLoader
// and gdk_pixbuf_new_from_file use. The bytes gdk-pixbuf hands over are
// collected in an anonymous memory file (memfd; a removed temporary file
// where there is none) that the module then reads by its /proc/self/fd
// name, so nothing is left on disk whatever happens.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// gdk-pixbuf's module interface (gdk-pixbuf-io.h) is declared for loaders
// only: CMakeLists.txt defines GDK_PIXBUF_ENABLE_BACKEND for this target.
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "integrations/gdk-pixbuf/eps_pixbuf_read.h"

namespace {

// One incremental load: the callbacks gdk-pixbuf gave and the file the
// bytes go to.
struct IncrementalLoad {
  GdkPixbufModuleSizeFunc sizeFunc;
  GdkPixbufModulePreparedFunc preparedFunc;
  GdkPixbufModuleUpdatedFunc updatedFunc;
  gpointer userData;
  int fd;
};

// An open, unnamed read-write file for the bytes: a memfd, or a temporary
// file removed at once. -1 when neither can be made.
int openUnnamedFile() {
  int fd = memfd_create("eps-pixbuf-loader", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  const char* folder = g_get_tmp_dir();
  gchar* path = g_build_filename(folder, "eps-pixbuf-loader-XXXXXX", nullptr);
  fd = g_mkstemp_full(path, O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) unlink(path);
  g_free(path);
  return fd;
}

// Asks gdk-pixbuf's size function, for the read's size query.
void querySize(int* width, int* height, void* context) {
  IncrementalLoad* load = static_cast<IncrementalLoad*>(context);
  if (load->sizeFunc != nullptr) load->sizeFunc(width, height, load->userData);
}

gpointer beginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
  int fd = openUnnamedFile();
  if (fd < 0) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "No file for the EPS data: %s", g_strerror(errno));
    return nullptr;
  }
  IncrementalLoad* load = g_new0(IncrementalLoad, 1);
  load->sizeFunc = sizeFunc;
  load->preparedFunc = preparedFunc;
  load->updatedFunc = updatedFunc;
  load->userData = userData;
  load->fd = fd;
  return load;
}

gboolean loadIncrement(gpointer context, const guchar* bytes, guint size, GError** error) {
  IncrementalLoad* load = static_cast<IncrementalLoad*>(context);
  while (size > 0) {
    ssize_t written = write(load->fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "The EPS data could not be kept: %s",
                  g_strerror(errno));
      return FALSE;
    }
    bytes += written;
    size -= guint(written);
  }
  return TRUE;
}

// Reads the collected file through the module, then hands the image to
// gdk-pixbuf whole (prepared, then one update for all of it).
gboolean stopLoad(gpointer context, GError** error) {
  IncrementalLoad* load = static_cast<IncrementalLoad*>(context);
  gboolean ok = FALSE;
  int skipped = 0;
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", load->fd);
  GdkPixbuf* pixbuf = epsPixbufRead(path, querySize, load, &skipped, error);
  if (pixbuf != nullptr) {
    if (load->preparedFunc != nullptr) load->preparedFunc(pixbuf, nullptr, load->userData);
    if (load->updatedFunc != nullptr)
      load->updatedFunc(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), load->userData);
    g_object_unref(pixbuf);
    ok = TRUE;
  } else if (skipped) {
    ok = TRUE;
  }
  close(load->fd);
  g_free(load);
  return ok;
}

}  // namespace

extern "C" {

// The loader's entry points, found by name by gdk-pixbuf.
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = beginLoad;
  module->load_increment = loadIncrement;
  module->stop_load = stopLoad;
}

// Plain EPS ("%!PS") and DOS EPS (its binary header) by their first bytes.
void fill_info(GdkPixbufFormat* info) {
  static GdkPixbufModulePattern signature[] = {
      {const_cast<char*>("%!PS"), nullptr, 100},
      {const_cast<char*>("\xC5\xD0\xD3\xC6"), nullptr, 100},
      {nullptr, nullptr, 0},
  };
  static const gchar* mimeTypes[] = {"image/x-eps", "application/postscript", nullptr};
  static const gchar* extensions[] = {"eps", "epsf", "epsi", nullptr};
  info->name = const_cast<gchar*>("eps-module");
  info->signature = signature;
  info->description = const_cast<gchar*>("Encapsulated PostScript (EPS module)");
  info->mime_types = const_cast<gchar**>(mimeTypes);
  info->extensions = const_cast<gchar**>(extensions);
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("");
}

}  // extern "C"
