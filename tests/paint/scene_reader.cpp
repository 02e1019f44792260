#include "tests/paint/scene_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Value {
  enum Kind { NUMBER, ARRAY, STRING, BOOLEAN } kind = NUMBER;
  double number = 0;
  std::vector<double> array;
  std::vector<uint8_t> bytes;
};

struct Segment {
  uint8_t op;  // 'm', 'l', 'c', 'h'
  double xy[6];
};

struct State {
  PaintMatrix ctm;
  uint8_t colour[3] = {0, 0, 0};
  double lineWidth = 1;
  int32_t cap = 0, join = 0;
  double miterLimit = 10;
  std::vector<double> dash;
  double dashPhase = 0;
  bool strokeAdjust = false;
  std::vector<Segment> path;
  double currentX = 0, currentY = 0;  // user space
};

PaintMatrix multiply(const PaintMatrix& first, const PaintMatrix& then) {
  return {first.a * then.a + first.b * then.c,
          first.a * then.b + first.b * then.d,
          first.c * then.a + first.d * then.c,
          first.c * then.b + first.d * then.d,
          first.tx * then.a + first.ty * then.c + then.tx,
          first.tx * then.b + first.ty * then.d + then.ty};
}

PaintMatrix invert(const PaintMatrix& m) {
  double det = m.a * m.d - m.b * m.c;
  PaintMatrix inverse = {m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
  inverse.tx = -(m.tx * inverse.a + m.ty * inverse.c);
  inverse.ty = -(m.tx * inverse.b + m.ty * inverse.d);
  return inverse;
}

void transform(const PaintMatrix& m, double x, double y, double* outX, double* outY) {
  *outX = m.a * x + m.c * y + m.tx;
  *outY = m.b * x + m.d * y + m.ty;
}

class Reader {
 public:
  Reader(const std::string& text, double scale, PaintFormat format, const SceneFaults& faults, PaintDevice* device)
      : text_(text), scale_(scale), format_(format), faults_(faults), device_(device) {}

  SceneResult run() {
    double box[4] = {0, 0, 0, 0};
    const char* found = std::strstr(text_.c_str(), "%%BoundingBox:");
    if (found == nullptr || std::sscanf(found + 14, "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]) != 4) {
      result_.error = "no bounding box";
      return result_;
    }
    result_.width = int32_t(std::ceil((box[2] - box[0]) * scale_ - 1e-9));
    result_.height = int32_t(std::ceil((box[3] - box[1]) * scale_ - 1e-9));
    int32_t opened = paintDeviceOpen(device_, result_.width, result_.height, format_, nullptr);
    if (opened != PAINT_OK) {
      result_.paint = opened;
      return result_;
    }
    // Device space: y down from the top of the box, scale pixels a point.
    state_.ctm = {scale_, 0, 0, -scale_, -box[0] * scale_, box[3] * scale_};
    while (result_.error.empty() && next()) {
    }
    return result_;
  }

 private:
  void skipBlanks() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '%') {
        while (at_ < text_.size() && text_[at_] != '\n') at_++;
      } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        at_++;
      } else {
        break;
      }
    }
  }

  std::string word() {
    size_t start = at_;
    while (at_ < text_.size() && !std::strchr(" \n\r\t[]<>%{}", text_[at_])) at_++;
    return text_.substr(start, at_ - start);
  }

  // Reads and runs one token; false at the end.
  bool next() {
    skipBlanks();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '[') {
      at_++;
      Value array;
      array.kind = Value::ARRAY;
      for (;;) {
        skipBlanks();
        if (at_ >= text_.size()) return fail("unclosed array");
        if (text_[at_] == ']') break;
        std::string number = word();
        if (number.empty()) return fail("bad array");
        array.array.push_back(std::strtod(number.c_str(), nullptr));
      }
      at_++;
      stack_.push_back(array);
      return true;
    }
    if (c == '<') {
      at_++;
      Value string;
      string.kind = Value::STRING;
      int high = -1;
      while (at_ < text_.size() && text_[at_] != '>') {
        char h = text_[at_++];
        int digit = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
        if (digit < 0) continue;
        if (high < 0) {
          high = digit;
        } else {
          string.bytes.push_back(uint8_t(high * 16 + digit));
          high = -1;
        }
      }
      if (high >= 0) string.bytes.push_back(uint8_t(high * 16));
      at_++;
      stack_.push_back(string);
      return true;
    }
    std::string token = word();
    if (token.empty()) return fail("unexpected character");
    char* end = nullptr;
    double number = std::strtod(token.c_str(), &end);
    if (end != nullptr && *end == '\0') {
      Value value;
      value.number = number;
      stack_.push_back(value);
      return true;
    }
    if (token == "true" || token == "false") {
      Value value;
      value.kind = Value::BOOLEAN;
      value.number = token == "true";
      stack_.push_back(value);
      return true;
    }
    return execute(token);
  }

  bool fail(const std::string& why) {
    result_.error = why;
    return false;
  }

  bool pop(int count) {
    if (int(stack_.size()) < count) return fail("stack underflow");
    return true;
  }
  double number(int fromTop) { return stack_[stack_.size() - 1 - size_t(fromTop)].number; }
  void drop(int count) { stack_.resize(stack_.size() - size_t(count)); }

  void note(int32_t paint) {
    if (paint != PAINT_OK && result_.paint == PAINT_OK) result_.paint = paint;
  }

  void addSegment(uint8_t op, int points) {
    Segment segment = {op, {0, 0, 0, 0, 0, 0}};
    for (int point = 0; point < points; point++) {
      double x = number(2 * (points - 1 - point) + 1), y = number(2 * (points - 1 - point));
      transform(state_.ctm, x, y, &segment.xy[2 * point], &segment.xy[2 * point + 1]);
      if (point == points - 1) {
        state_.currentX = x;
        state_.currentY = y;
      }
    }
    drop(2 * points);
    state_.path.push_back(segment);
  }

  // Hands the current path to the device.
  void sendPath() {
    paintDeviceNewPath(device_);
    for (const Segment& s : state_.path) {
      if (s.op == 'm') note(paintDeviceMoveTo(device_, s.xy[0], s.xy[1]));
      if (s.op == 'l') note(paintDeviceLineTo(device_, s.xy[0], s.xy[1]));
      if (s.op == 'c') note(paintDeviceCurveTo(device_, s.xy[0], s.xy[1], s.xy[2], s.xy[3], s.xy[4], s.xy[5]));
      if (s.op == 'h') note(paintDeviceClosePath(device_));
    }
  }

  void stroke() {
    sendPath();
    PaintStrokeStyle style;
    style.matrix = state_.ctm;
    style.width = state_.lineWidth;
    style.cap = PaintLineCap(state_.cap);
    style.join = PaintLineJoin(faults_.bevelForMiter && state_.join == 0 ? 2 : state_.join);
    style.miterLimit = state_.miterLimit;
    style.dash = state_.dash.empty() ? nullptr : state_.dash.data();
    style.dashCount = int32_t(state_.dash.size());
    style.dashPhase = state_.dashPhase + faults_.dashPhaseShift;
    style.strokeAdjust = state_.strokeAdjust && !faults_.noStrokeAdjust;
    note(paintDeviceStroke(device_, &style));
    state_.path.clear();
  }

  // image, colorimage (one source, 3 components) and imagemask.
  bool image(const std::string& op) {
    int extra = op == "colorimage" ? 2 : 0;
    if (!pop(5 + extra)) return false;
    size_t base = stack_.size() - size_t(5 + extra);
    int32_t width = int32_t(stack_[base].number), height = int32_t(stack_[base + 1].number);
    const std::vector<double>& m = stack_[base + 3].array;
    const std::vector<uint8_t>& data = stack_[base + 4].bytes;
    if (m.size() != 6) return fail("bad image matrix");
    PaintMatrix imageMatrix = {m[0], m[1], m[2], m[3], m[4], m[5]};
    PaintMatrix sampleToDevice = multiply(invert(imageMatrix), state_.ctm);
    if (op == "imagemask") {
      PaintMask mask = {width, height, data.data(), (width + 7) / 8, stack_[base + 2].number != 0 ? 1 : 0};
      if (data.size() < size_t(mask.stride) * size_t(height)) return fail("short mask data");
      note(paintDeviceImageMask(device_, &mask, &sampleToDevice));
    } else {
      int32_t channels = op == "colorimage" ? 3 : 1;
      if (stack_[base + 2].number != 8) return fail("8-bit images only");
      PaintImage picture = {width, height, channels == 3 ? PAINT_FORMAT_RGB : PAINT_FORMAT_GREY, data.data(),
                            width * channels};
      if (data.size() < size_t(width) * size_t(height) * size_t(channels)) return fail("short image data");
      note(paintDeviceImage(device_, &picture, &sampleToDevice));
    }
    drop(5 + extra);
    return true;
  }

  bool execute(const std::string& op) {
    if (op == "moveto" || op == "lineto") {
      if (!pop(2)) return false;
      addSegment(op == "moveto" ? 'm' : 'l', 1);
    } else if (op == "curveto") {
      if (!pop(6)) return false;
      addSegment('c', 3);
    } else if (op == "closepath") {
      state_.path.push_back({'h', {0, 0, 0, 0, 0, 0}});
    } else if (op == "newpath") {
      state_.path.clear();
    } else if (op == "fill" || op == "eofill") {
      sendPath();
      bool evenOdd = op == "eofill" && !faults_.fillForEofill;
      note(paintDeviceFill(device_, evenOdd ? PAINT_EVEN_ODD : PAINT_NONZERO));
      state_.path.clear();
    } else if (op == "stroke") {
      stroke();
    } else if (op == "clip" || op == "eoclip") {
      if (!faults_.dropClips) {
        sendPath();
        note(paintDeviceClip(device_, op == "eoclip" ? PAINT_EVEN_ODD : PAINT_NONZERO));
      }
    } else if (op == "gsave") {
      saved_.push_back(state_);
      note(paintDeviceSave(device_));
    } else if (op == "grestore") {
      if (saved_.empty()) return true;
      state_ = saved_.back();
      saved_.pop_back();
      note(paintDeviceRestore(device_));
      paintDeviceSetColour(device_, state_.colour[0], state_.colour[1], state_.colour[2]);
    } else if (op == "setgray" || op == "setrgbcolor") {
      int count = op == "setgray" ? 1 : 3;
      if (!pop(count)) return false;
      for (int channel = 0; channel < 3; channel++) {
        double value = number(count == 1 ? 0 : 2 - channel);
        state_.colour[channel] = uint8_t(std::floor(std::fmin(std::fmax(value, 0), 1) * 255 + 0.5));
      }
      drop(count);
      paintDeviceSetColour(device_, state_.colour[0], state_.colour[1], state_.colour[2]);
    } else if (op == "setlinewidth" || op == "setmiterlimit" || op == "setlinecap" || op == "setlinejoin") {
      if (!pop(1)) return false;
      double value = number(0);
      drop(1);
      if (op == "setlinewidth") state_.lineWidth = value;
      if (op == "setmiterlimit") state_.miterLimit = value;
      if (op == "setlinecap") state_.cap = int32_t(value);
      if (op == "setlinejoin") state_.join = int32_t(value);
    } else if (op == "setstrokeadjust") {
      if (!pop(1)) return false;
      state_.strokeAdjust = number(0) != 0;
      drop(1);
    } else if (op == "setdash") {
      if (!pop(2)) return false;
      state_.dash = stack_[stack_.size() - 2].array;
      state_.dashPhase = number(0);
      drop(2);
    } else if (op == "translate" || op == "scale") {
      if (!pop(2)) return false;
      double x = number(1), y = number(0);
      drop(2);
      PaintMatrix m = op == "translate" ? PaintMatrix{1, 0, 0, 1, x, y} : PaintMatrix{x, 0, 0, y, 0, 0};
      state_.ctm = multiply(m, state_.ctm);
    } else if (op == "rotate") {
      if (!pop(1)) return false;
      double angle = number(0) * 3.14159265358979323846 / 180;
      drop(1);
      state_.ctm = multiply({std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0}, state_.ctm);
    } else if (op == "concat") {
      if (!pop(1)) return false;
      const std::vector<double>& m = stack_.back().array;
      if (m.size() != 6) return fail("bad matrix");
      state_.ctm = multiply({m[0], m[1], m[2], m[3], m[4], m[5]}, state_.ctm);
      drop(1);
    } else if (op == "image" || op == "imagemask" || op == "colorimage") {
      return image(op);
    } else if (op == "showpage" || op == "pop") {
      if (op == "pop" && !pop(1)) return false;
      if (op == "pop") drop(1);
    } else {
      return fail("unknown operator " + op);
    }
    return true;
  }

  const std::string& text_;
  double scale_;
  PaintFormat format_;
  SceneFaults faults_;
  PaintDevice* device_;
  size_t at_ = 0;
  std::vector<Value> stack_;
  State state_;
  std::vector<State> saved_;
  SceneResult result_;
};

}  // namespace

SceneResult paintScene(const std::string& text, double scale, PaintFormat format, const SceneFaults& faults,
                       PaintDevice* device) {
  Reader reader(text, scale, format, faults, device);
  return reader.run();
}
