/*
 * Plays the host's side of arbitrary-data parameters by building a callback request for an
 * operation and sending it to the effect. A wrapper starts from a zeroed request, fills the union
 * member that belongs to its selector and passes it through SendArb, which stamps the index and
 * tag. Calls that make a value receive it in a local handle and copy that out even when the effect
 * reports an error. Saving and printing take two sends: the effect first states a size, then fills
 * a buffer of that size.
 */
#include "headless/arb_values.h"

#include <cstdint>
#include <cstring>

namespace headless {

PF_Err SendArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_ArbParamsExtra* extra)
{
    extra->id = index;
    // The tag travels as an integer inside the pointer field and is not an address; nothing may
    // dereference it.
    extra->refconPV = reinterpret_cast<void*>(std::uintptr_t(tag));
    return host.Send(PF_Cmd_ARBITRARY_CALLBACK, nullptr, nullptr, extra);
}

namespace {

PF_ArbParamsExtra Extra(PF_FunctionSelector which)
{
    PF_ArbParamsExtra extra;
    // Clears the union too, so a field that a wrapper does not set reaches the effect as null or
    // 0, not as stack contents.
    std::memset(&extra, 0, sizeof extra);
    extra.which_function = which;
    return extra;
}

}  // namespace

PF_Err NewArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle* value)
{
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_NEW_FUNC);
    // The effect writes its handle through a pointer to this local. Starting from null means that
    // an effect which fails before writing gives the caller null, not a leftover handle.
    PF_ArbitraryH h = nullptr;
    extra.u.new_func_params.arbPH = &h;
    PF_Err err = SendArb(host, index, tag, &extra);
    *value = static_cast<PF_Handle>(h);
    return err;
}

PF_Err DisposeArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle value)
{
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_DISPOSE_FUNC);
    extra.u.dispose_func_params.arbH = value;
    return SendArb(host, index, tag, &extra);
}

PF_Err CopyArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle source, PF_Handle* copy)
{
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_COPY_FUNC);
    PF_ArbitraryH h = nullptr;
    extra.u.copy_func_params.src_arbH = source;
    extra.u.copy_func_params.dst_arbPH = &h;
    PF_Err err = SendArb(host, index, tag, &extra);
    *copy = static_cast<PF_Handle>(h);
    return err;
}

PF_Err InterpArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle left, PF_Handle right, double t,
                 PF_Handle* result)
{
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_INTERP_FUNC);
    PF_ArbitraryH h = nullptr;
    extra.u.interp_func_params.left_arbH = left;
    extra.u.interp_func_params.right_arbH = right;
    extra.u.interp_func_params.tF = t;
    extra.u.interp_func_params.interpPH = &h;
    PF_Err err = SendArb(host, index, tag, &extra);
    *result = static_cast<PF_Handle>(h);
    return err;
}

PF_Err SaveArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle value, std::vector<unsigned char>* flat)
{
    // Cleared before the first send and replaced only after FLATTEN succeeds, so a failure in
    // either step leaves an empty vector, not old or half-written bytes.
    flat->clear();
    PF_ArbParamsExtra size_extra = Extra(PF_Arbitrary_FLAT_SIZE_FUNC);
    A_u_long size = 0;
    size_extra.u.flat_size_func_params.arbH = value;
    size_extra.u.flat_size_func_params.flat_data_sizePLu = &size;
    if (PF_Err err = SendArb(host, index, tag, &size_extra)) return err;

    std::vector<unsigned char> buffer(size);
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_FLATTEN_FUNC);
    extra.u.flatten_func_params.arbH = value;
    extra.u.flatten_func_params.buf_sizeLu = size;
    extra.u.flatten_func_params.flat_dataPV = buffer.data();
    PF_Err err = SendArb(host, index, tag, &extra);
    if (!err) *flat = std::move(buffer);
    return err;
}

PF_Err LoadArb(Host& host, PF_ParamIndex index, A_u_long tag, const void* data, size_t size, PF_Handle* value)
{
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_UNFLATTEN_FUNC);
    PF_ArbitraryH h = nullptr;
    extra.u.unflatten_func_params.buf_sizeLu = A_u_long(size);
    extra.u.unflatten_func_params.flat_dataPV = data;
    extra.u.unflatten_func_params.arbPH = &h;
    PF_Err err = SendArb(host, index, tag, &extra);
    *value = static_cast<PF_Handle>(h);
    return err;
}

PF_Err LoadArb(Host& host, PF_ParamIndex index, A_u_long tag, const std::vector<unsigned char>& flat,
               PF_Handle* value)
{
    // An empty vector's data() may or may not be null, so null is passed explicitly to give the
    // effect one form of "no data".
    return LoadArb(host, index, tag, flat.empty() ? nullptr : flat.data(), flat.size(), value);
}

PF_Err CompareArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle a, PF_Handle b,
                  PF_ArbCompareResult* result)
{
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_COMPARE_FUNC);
    extra.u.compare_func_params.a_arbH = a;
    extra.u.compare_func_params.b_arbH = b;
    // The effect writes straight into the caller's variable; if it fails without writing, the
    // variable keeps its earlier value.
    extra.u.compare_func_params.compareP = result;
    return SendArb(host, index, tag, &extra);
}

PF_Err PrintArb(Host& host, PF_ParamIndex index, A_u_long tag, PF_Handle value, std::string* text)
{
    text->clear();
    PF_ArbParamsExtra size_extra = Extra(PF_Arbitrary_PRINT_SIZE_FUNC);
    A_u_long size = 0;
    size_extra.u.print_size_func_params.arbH = value;
    size_extra.u.print_size_func_params.print_sizePLu = &size;
    if (PF_Err err = SendArb(host, index, tag, &size_extra)) return err;
    // With nothing to print, PRINT is not sent and the text stays empty.
    if (size == 0) return PF_Err_NONE;

    // The fill is non-zero so that the search below can find only a zero the effect wrote. For a
    // size of 4, "ab" and a zero give the text "ab", while "abcd" without a zero gives all 4
    // characters.
    std::vector<char> buffer(size, '\x7f');
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_PRINT_FUNC);
    extra.u.print_func_params.arbH = value;
    extra.u.print_func_params.print_sizeLu = size;
    extra.u.print_func_params.print_bufferPC = buffer.data();
    PF_Err err = SendArb(host, index, tag, &extra);
    const void* zero = std::memchr(buffer.data(), 0, buffer.size());
    const size_t length = zero ? size_t(static_cast<const char*>(zero) - buffer.data()) : buffer.size();
    // Unlike SaveArb, this keeps what is in the buffer even when PRINT returns an error.
    text->assign(buffer.data(), length);
    return err;
}

PF_Err ScanArb(Host& host, PF_ParamIndex index, A_u_long tag, const char* text, size_t bytes, PF_Handle* value)
{
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_SCAN_FUNC);
    PF_ArbitraryH h = nullptr;
    extra.u.scan_func_params.bufPC = text;
    extra.u.scan_func_params.bytes_to_scanLu = A_u_long(bytes);
    extra.u.scan_func_params.arbPH = &h;
    PF_Err err = SendArb(host, index, tag, &extra);
    *value = static_cast<PF_Handle>(h);
    return err;
}

PF_Err ScanArb(Host& host, PF_ParamIndex index, A_u_long tag, const std::string& text, PF_Handle* value)
{
    // The count leaves out the terminating zero: "abc" is sent as 3 bytes.
    return ScanArb(host, index, tag, text.c_str(), text.size(), value);
}

std::vector<unsigned char> HandleBytes(Host& host, PF_Handle value)
{
    HandleService& handles = host.handles();
    // The handle is looked up before locking, so one the host does not know yields no bytes.
    if (!value || !handles.IsLive(value)) return {};
    const void* p = handles.Lock(value);
    if (!p) return {};
    // Copied while the handle is locked, so the result does not depend on the handle afterwards.
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(p),
                                     static_cast<const unsigned char*>(p) + handles.Size(value));
    handles.Unlock(value);
    return bytes;
}

}  // namespace headless
