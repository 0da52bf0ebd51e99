// Build check: the Mach host statistics give the free and inactive pages
// (macOS).
#include <mach/mach.h>

int main()
{
    vm_statistics64_data_t stats;
    mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
    vm_size_t page_size = 0;
    const mach_port_t host = mach_host_self();
    return host_page_size(host, &page_size) == KERN_SUCCESS &&
                   host_statistics64(host, HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&stats),
                                     &count) == KERN_SUCCESS
               ? 0
               : 1;
}
