// The waterfall's landscape. Compiled once per stage and entry: the renderer puts "#version 330 core" and
// one of VS_FILL, VS_LINE, VS_WALL or FRAGMENT in front of this text.
//
// The history texture holds one row of 64 band heights (0..1) per texel row, a ring of 48 rows whose newest
// row lies just before `params.z`. Grid row 0 is the newest row, grid row 47 the oldest. World space: the
// grid spans 1.7 units in x (bands) and z (rows), centred on the origin; heights are scaled by `fog.a`.

layout(std140) uniform Uniforms {
    mat4 mvp;    // projection × view (depth range 0..1)
    vec4 params; // bands, rows, head row, accent band (-1: none)
    vec4 fog;    // rgb: plot background (linear); a: height scale
    vec4 accent; // rgb: accent band and wall colour (linear)
    vec4 ramp0;  // colour ramp along the depth: rgb colour (linear), w stop position
    vec4 ramp1;
    vec4 ramp2;
    vec4 ramp3;
    vec4 ramp4;
    vec4 ramp5;
    vec4 ramp6;
} u;

#ifndef FRAGMENT

// Instance i draws grid row order[i / 4][i % 4] (48 entries, back to front).
layout(std140) uniform RowOrder {
    uvec4 order[12];
};

uniform sampler2D history; // R32F, 64 × 48, read texel by texel

out vec3 v_color;
out float v_alpha;

// x modulo d with the result in 0..d-1 (GLSL's % is undefined for negative operands).
int wrap(int x, int d) {
    return x >= 0 ? x % d : d - 1 - (-x - 1) % d;
}

int row_order(int instance) {
    return int(order[instance / 4][instance % 4]);
}

vec3 ramp(float t) {
    vec4 stops[7] = vec4[7](u.ramp0, u.ramp1, u.ramp2, u.ramp3, u.ramp4, u.ramp5, u.ramp6);
    vec3 c = stops[0].rgb;
    for (int i = 0; i < 6; ++i) {
        vec4 a = stops[i];
        vec4 b = stops[i + 1];
        if (a.w <= t && t <= b.w) c = mix(a.rgb, b.rgb, (t - a.w) / max(b.w - a.w, 0.00001));
    }
    if (t >= stops[6].w) c = stops[6].rgb;
    return c;
}

float height_at(int band, int grid_row) {
    int rows = int(u.params.y);
    int head = int(u.params.z);
    return texelFetch(history, ivec2(band, wrap(head - 1 - grid_row, rows)), 0).r;
}

// The clip position of a world point. The projection maps depth onto 0..1; GL clips z to -w..w, so the
// depth is spread over that range to keep the near and far planes where they are.
vec4 project(vec3 world) {
    return u.mvp * vec4(world, 1.0);
}
vec4 depth_to_gl(vec4 p) {
    return vec4(p.xy, 2.0 * p.z - p.w, p.w);
}

vec4 shade(int band, int grid_row) {
    int bands = int(u.params.x);
    int rows = int(u.params.y);
    float h = height_at(band, grid_row);
    float fx = float(band) / float(bands - 1);
    float fz = float(grid_row) / float(rows - 1);
    vec3 color = ramp(fz);
    if (band == int(u.params.w)) color = mix(color, u.accent.rgb, 0.65);
    v_color = mix(color, u.fog.rgb, fz * 0.55);
    v_alpha = 1.0;
    return project(vec3((fx - 0.5) * 1.7, h * u.fog.a, (fz - 0.5) * 1.7));
}

// Corners of the two triangles of a quad: (x step, z step) for the surface, (row step, top) for the wall.
const ivec2 corners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(1, 1), ivec2(0, 0), ivec2(1, 1), ivec2(0, 1));

#ifdef VS_FILL
// 63 quads between grid rows d and d + 1.
void main() {
    int d = row_order(gl_InstanceID);
    ivec2 c = corners[gl_VertexID % 6];
    gl_Position = depth_to_gl(shade(gl_VertexID / 6 + c.x, d + c.y));
}
#endif

#ifdef VS_LINE
// 63 segments along grid row d, lifted slightly toward the camera.
void main() {
    int d = row_order(gl_InstanceID);
    vec4 p = shade(gl_VertexID / 2 + gl_VertexID % 2, d);
    p.z -= 0.0005 * p.w;
    gl_Position = depth_to_gl(p);
}
#endif

#ifdef VS_WALL
// Segment s: a quad from grid row s to s + 1 at the accent band, from the floor to just above the band.
void main() {
    int bands = int(u.params.x);
    int rows = int(u.params.y);
    int band = int(u.params.w);
    ivec2 c = corners[gl_VertexID % 6];
    int row = gl_VertexID / 6 + c.x;
    float fx = float(band) / float(bands - 1);
    float fz = float(row) / float(rows - 1);
    float height = c.y == 1 ? height_at(band, row) * u.fog.a + 0.015 : 0.0;
    v_alpha = c.y == 1 ? 0.60 : 0.14;
    v_color = u.accent.rgb;
    gl_Position = depth_to_gl(project(vec3((fx - 0.5) * 1.7, height, (fz - 0.5) * 1.7)));
}
#endif

#else

// 1 when the target stores sRGB bytes without converting (GL_RGBA8): the linear colour is encoded here, so
// the landscape shows the theme's own colours next to the GUI's.
uniform int encode_srgb;

in vec3 v_color;
in float v_alpha;
layout(location = 0) out vec4 out_color;

vec3 srgb_from_linear(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

// The colour leaves already multiplied by its alpha; the blend multiplies it once more.
void main() {
    vec3 c = encode_srgb != 0 ? srgb_from_linear(v_color) : v_color;
    out_color = vec4(c * v_alpha, v_alpha);
}

#endif
